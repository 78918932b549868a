import QtQuick
import QtTest
import Tidelo.Chat
import Tidelo.Common

// The assistant's bubble renders its Markdown one block per text item: a growing answer keeps the
// items of its finished blocks, and the blocks together look as the whole answer rendered at once.
TestCase {
    id: test
    name: "ChatBubble"
    when: windowShown
    width: 440
    height: 900

    Component {
        id: bubbleComponent
        ChatBubble {
            width: 440
            maxBubbleWidth: 330
            messageId: "m1"
            isUser: false
            content: ""
            status: "streaming"
            timeText: "08:00"
            offersSettings: false
        }
    }
    Component {
        id: wholeComponent
        Text {
            width: Math.min(implicitWidth, 302)
            wrapMode: Text.Wrap
            textFormat: Text.RichText
            font.pixelSize: 14
        }
    }

    function blocks(bubble) {
        const body = findChild(bubble, "markdownBody");
        const out = [];
        for (let i = 0; i < body.children.length; ++i)
            if (body.children[i].objectName === "markdownBlock")
                out.push(body.children[i]);
        return out;
    }

    function test_a_growing_answer_keeps_its_finished_blocks() {
        const bubble = createTemporaryObject(bubbleComponent, test);
        bubble.content = "## 今天的喝水建议\n\n根据你的体重，";
        compare(blocks(bubble).length, 2);
        const heading = blocks(bubble)[0];
        const headingText = heading.text;
        bubble.content += "**每天 2300 ml** 比较合适。\n\n- 起床后先喝 *300 ml*\n\n- 上午每小时一小杯\n\n```\n多喝\n\n水\n```\n\n";
        bubble.content += "> 运动前后记得补水\n\n> 天气热时再多喝";
        const now = blocks(bubble);
        // Heading, paragraph, the list (an item after a blank line stays in its list), the fenced
        // code with its blank line, the two quotations.
        compare(now.length, 5);
        verify(now[0] === heading, "the finished heading kept its text item");
        compare(now[0].text, headingText);
        verify(now[2].text.indexOf("起床后") >= 0 && now[2].text.indexOf("上午") >= 0);
        // The fenced code, its spaces kept (a paragraph that wraps, not a <pre>).
        verify(now[3].text.indexOf("white-space:pre-wrap") >= 0 && now[3].text.indexOf("多喝") >= 0);
        verify(now[4].text.indexOf("运动前后") >= 0 && now[4].text.indexOf("天气热时") >= 0);
        verify(now[4].text.indexOf("▍") >= 0, "the cursor mark ends the growing block");
        bubble.status = "done";
        verify(blocks(bubble)[0] === heading);
        verify(blocks(bubble)[4].text.indexOf("▍") < 0);
    }

    function test_blocks_look_as_the_whole_answer_rendered_at_once() {
        const answers = [
            "## 建议\n\n第一段，**加粗**和 `代码`。\n\n第二段比较长，" + "多喝温水，".repeat(30) + "\n\n---\n\n结尾。",
            "| 时间 | 水量 |\n|---|---|\n| 08:00 | 250ml |\n\n1. 一\n2. 二\n\n    缩进的代码\n\n最后",
        ];
        for (const md of answers) {
            const bubble = createTemporaryObject(bubbleComponent, test, { status: "done", content: md });
            const whole = createTemporaryObject(wholeComponent, test, { text: MarkdownHtml.render(md, 14) });
            verify(blocks(bubble).length > 1, md);
            const body = findChild(bubble, "markdownBody");
            fuzzyCompare(body.height, whole.height, 2, md);
            fuzzyCompare(body.width, whole.width, 1, md);
        }
    }
}
