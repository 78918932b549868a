# cpack's post-build step: the -dbgsym packages put right (see fix-dbgsym.sh beside this file).
execute_process(COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/fix-dbgsym.sh ${CPACK_PACKAGE_FILES} COMMAND_ERROR_IS_FATAL ANY)
