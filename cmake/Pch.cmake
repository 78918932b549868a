# Precompiled headers: Qt, QCoro and nlohmann/json are parsed once per target instead of once per
# source, which is most of what a small source costs. Each target gets its own header, built with
# its own flags (GCC only accepts a precompiled header built with the same options), so nothing
# here changes what any source means: a source still includes what it uses.
option(TIDELO_PCH "Precompile the heavy shared headers" ON)

set(TIDELO_PCH_CORE
  <algorithm> <functional> <memory> <optional> <vector>
  <QByteArray> <QDateTime> <QHash> <QList> <QMap> <QObject> <QPointer> <QString> <QStringList>
  <QTimeZone> <QTimer> <QUrl> <QVariant>
  <QNetworkReply>
  <QCoroTask>
  # Our JSON header: nlohmann/json plus the declaration that its two document types are
  # compiled once, in the core library.
  ${PROJECT_SOURCE_DIR}/src/core/utils/json.h)
set(TIDELO_PCH_UI <QQmlEngine> <QQuickItem> <QQuickWindow>)
set(TIDELO_PCH_TEST <gtest/gtest.h> <QSignalSpy> <QTemporaryDir>)

#   tidelo_pch(<target> [headers...])         a header of the target's own
#   tidelo_pch(<target> REUSE_FROM <other>)    <other>'s header, for a target compiled with the same
#                                              options: each header is a few hundred megabytes
#                                              under the sanitizers, and a build holds no copies
function(tidelo_pch target)
  if(NOT TIDELO_PCH)
    return()
  endif()
  if(ARGV1 STREQUAL "REUSE_FROM")
    target_precompile_headers(${target} REUSE_FROM ${ARGV2})
  else()
    target_precompile_headers(${target} PRIVATE ${TIDELO_PCH_CORE} ${ARGN})
  endif()
endfunction()
