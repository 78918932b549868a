// Where a streamed answer's Markdown is cut into blocks that are rendered one by one: only where
// the pieces render as the whole does.

#include <gtest/gtest.h>

#include "common/widgets/markdown_blocks.h"

using namespace tidelo;

TEST(MarkdownBlocks, CutsOnlyWhereThePiecesRenderAsTheWhole) {
    struct Case {
        const char* markdown;
        std::vector<const char*> blocks;
    };
    const Case cases[] = {
        {"", {}},
        {"# 标题\n\n段落一\n段落续\n\n段落二", {"# 标题\n\n", "段落一\n段落续\n\n", "段落二"}},
        // A list stays one block across blank lines, with its indented continuation; a paragraph
        // at the margin ends it.
        {"- 一\n\n- 二\n\n  续\n\n后文", {"- 一\n\n- 二\n\n  续\n\n", "后文"}},
        {"前文\n\n1. 一\n\n2. 二", {"前文\n\n", "1. 一\n\n2. 二"}},
        // Code fences keep their blank lines, also while still open (streaming).
        {"```\na\n\nb\n```\n\n后文", {"```\na\n\nb\n```\n\n", "后文"}},
        {"前文\n\n~~~~\na\n\nb\n~~~\n\nc", {"前文\n\n", "~~~~\na\n\nb\n~~~\n\nc"}},
        // Adjacent quotations share one bar; rules are drawn with the block before them.
        {"> 一\n\n> 二\n\n后文", {"> 一\n\n> 二\n\n", "后文"}},
        {"甲\n\n---\n\n乙\n\n丙", {"甲\n\n---\n\n乙\n\n", "丙"}},
        // An indented code block after a paragraph belongs to it here.
        {"甲\n\n    code\n\n乙", {"甲\n\n    code\n\n", "乙"}},
        // Link references resolve across the whole text.
        {"见 [文档][d]\n\n[d]: https://example.invalid", {"见 [文档][d]\n\n[d]: https://example.invalid"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.markdown);
        QStringList expected;
        for (const char* block : c.blocks) expected << QString::fromUtf8(block);
        const QStringList blocks = MarkdownBlocks::split(QString::fromUtf8(c.markdown));
        EXPECT_EQ(blocks, expected);
        EXPECT_EQ(blocks.join(QString()), QString::fromUtf8(c.markdown));
    }
}
