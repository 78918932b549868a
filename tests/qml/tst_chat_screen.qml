import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

TestCase {
    id: test
    name: "ChatScreen"
    when: windowShown
    width: 440
    height: 800

    readonly property string welcome: "👋 你好！我是阿汀，你的智能饮水助手。你可以问我任何关于喝水和健康的问题，也可以让我帮你记录喝水哦～"

    Component { id: fixtureComponent; ChatFixture {} }
    Component { id: screenComponent; ChatScreen { anchors.fill: parent } }

    function make(options) {
        // Lives as long as the test case, so the screen (and its controller) never outlives it.
        const fixture = fixtureComponent.createObject(test);
        if (options && options.noKey)
            fixture.removeKey();
        const screen = createTemporaryObject(screenComponent, test.Window.window.contentItem,
                                             fixture.given(["userProvider", "chatController"]));
        verify(screen);
        tryCompare(screen.controller, "ready", true);
        return { fixture: fixture, screen: screen, chat: screen.controller };
    }

    function child(o, name) {
        const item = findChild(o.screen, name);
        verify(item, name);
        return item;
    }

    // The bubbles as shown, newest first: [{isUser, content, status}].
    function bubbles(o) {
        const list = child(o, "messageList");
        const out = [];
        for (let i = 0; i < list.count; ++i) {
            list.positionViewAtIndex(i, ListView.Contain);
            const item = list.itemAtIndex(i);
            verify(item, "bubble " + i);
            out.push({ isUser: item.isUser, content: item.content, status: item.status });
        }
        return out;
    }

    function typingShown(o) {
        return findChild(child(o, "messageList"), "typingIndicator") !== null;
    }

    function chipTexts(o) {
        const chips = child(o, "suggestionChips");
        const out = [];
        for (let i = 0; i < chips.count; ++i) {
            chips.positionViewAtIndex(i, ListView.Contain);
            tryVerify(() => chips.itemAtIndex(i) !== null, 1000, "chip " + i);
            out.push(findChild(chips.itemAtIndex(i), "suggestionChip").text);
        }
        chips.positionViewAtBeginning();
        return out;
    }

    function sendWithButton(o, text) {
        o.screen.input.text = text;
        mouseClick(child(o, "sendButton"));
    }

    function waitIdle(o) {
        tryCompare(o.chat, "generating", false, 5000);
    }

    function test_a_fresh_install_shows_the_welcome_and_four_chips() {
        const o = make();
        compare(bubbles(o), [{ isUser: false, content: welcome, status: "done" }]);
        verify(child(o, "suggestionChips").visible);
        compare(chipTexts(o), ["今天该喝多少水？", "帮我制定喝水计划", "喝咖啡算喝水吗？", "我的饮水习惯怎么样？"]);
        compare(o.screen.input.text, "");
        verify(o.screen.input.enabled);
        compare(o.screen.input.placeholderText, "输入消息...");
        compare(String(child(o, "sendButton").color), String(AppColors.primary));
        compare(child(o, "titleText").text, "AI 健康助手");
        verify(!typingShown(o));
    }

    function test_sending_thinks_with_the_input_off_then_shows_the_answer() {
        const o = make();
        o.fixture.enqueueText(["每天", "大约 **2000ml**"], 400);
        // A chip sends its own text like the send button.
        const chips = child(o, "suggestionChips");
        tryVerify(() => chips.itemAtIndex(0) !== null);
        const chip = findChild(chips.itemAtIndex(0), "suggestionChip");
        verify(chip, "first chip");
        mouseClick(chip);

        tryCompare(o.chat, "generating", true);
        verify(!chips.visible);
        verify(!o.screen.input.enabled);
        compare(o.screen.input.placeholderText, "阿汀正在思考...");
        compare(String(child(o, "sendButton").color), "#b0bec5");
        tryVerify(() => typingShown(o));
        compare(bubbles(o)[0], { isUser: true, content: "今天该喝多少水？", status: "done" });
        // A second send while generating is ignored.
        sendWithButton(o, "再问一个");
        compare(o.screen.input.text, "再问一个");

        // The dots give way to the growing bubble as soon as text streams in.
        tryVerify(() => bubbles(o)[0].status === "streaming", 5000);
        verify(!typingShown(o));
        waitIdle(o);
        compare(bubbles(o)[0], { isUser: false, content: "每天大约 **2000ml**", status: "done" });
        compare(bubbles(o).length, 3);
        verify(o.screen.input.enabled);
        compare(o.screen.input.placeholderText, "输入消息...");
        verify(!chips.visible);
        compare(o.fixture.requestCount(), 1);
    }

    function test_clearing_asks_first_and_only_a_confirm_empties_the_chat() {
        const o = make();
        o.fixture.enqueueText(["好的"]);
        sendWithButton(o, "你好");
        compare(o.screen.input.text, "");
        waitIdle(o);
        compare(bubbles(o).length, 3);
        const overlay = o.screen.Overlay.overlay;

        mouseClick(child(o, "clearButton"));
        tryVerify(() => findChild(overlay, "cancelButton") !== null);
        compare(findChild(overlay, "confirmMessage").text, "确定要清空所有对话记录吗？");
        wait(250);
        mouseClick(findChild(overlay, "cancelButton"));
        tryVerify(() => findChild(overlay, "cancelButton") === null);
        compare(bubbles(o).length, 3);
        verify(o.fixture.storedText("chat_messages") !== "");

        mouseClick(child(o, "clearButton"));
        tryVerify(() => findChild(overlay, "confirmButton") !== null);
        wait(250);
        mouseClick(findChild(overlay, "confirmButton"));
        tryCompare(child(o, "messageList"), "count", 1);
        compare(bubbles(o)[0].content, welcome);
        verify(child(o, "suggestionChips").visible);
        compare(o.fixture.storedText("chat_messages"), "");
    }

    function test_a_recorded_drink_shows_its_notice_and_hides_the_tool_step() {
        const o = make();
        o.fixture.enqueueToolCall("add_drink", { ml: 250 }, "已帮你记录一杯水");
        o.screen.input.text = "我刚喝了一杯水";
        o.screen.input.forceActiveFocus();
        keyClick(Qt.Key_Return);

        const notice = child(o, "toolNotice");
        tryVerify(() => notice.visible, 5000);
        compare(notice.text, "💧 已记录 250ml");
        waitIdle(o);
        compare(o.fixture.userProvider.todayMl, 250);
        compare(bubbles(o).map(b => b.content), ["已帮你记录一杯水", "我刚喝了一杯水", welcome]);
    }

    function test_a_key_error_offers_the_settings_and_other_errors_do_not() {
        const o = make({ noKey: true });
        sendWithButton(o, "你好");
        waitIdle(o);
        const newest = child(o, "messageList").itemAtIndex(0);
        compare(newest.status, "error");
        compare(newest.content, "抱歉，出了点问题：API Key 未配置，请在设置中配置 Key 或启用后端代理");
        verify(findChild(newest, "settingsButton").visible);
        compare(findChild(newest, "messageText").textFormat, Text.PlainText);
        compare(o.fixture.requestCount(), 0);

        // A key saved afterwards (in the settings) is used by the next message, without a restart.
        o.fixture.storeKey("sk-later-0123456789");
        o.fixture.enqueueText(["好的"]);
        sendWithButton(o, "再试一次");
        waitIdle(o);
        compare(o.fixture.requestCount(), 1);
        compare(bubbles(o)[0], { isUser: false, content: "好的", status: "done" });
        compare(o.fixture.requestHeader(0, "authorization"), "Bearer sk-later-0123456789");

        // A rejected key shows the way too; a server failure does not.
        o.fixture.enqueueError(401);
        sendWithButton(o, "三");
        waitIdle(o);
        verify(findChild(child(o, "messageList").itemAtIndex(0), "settingsButton").visible);
        o.fixture.enqueueError(500);
        sendWithButton(o, "四");
        waitIdle(o);
        const failed = child(o, "messageList").itemAtIndex(0);
        compare(failed.status, "error");
        verify(!findChild(failed, "settingsButton").visible);
        verify(!findChild(failed, "messageText").visible);
        verify(findChild(failed, "markdownBody").visible);
        compare(findChild(failed, "markdownBlock").textFormat, Text.RichText);
    }

    function test_the_back_arrow_files_a_summary_from_the_third_user_message_on() {
        const o = make();
        for (const text of ["一", "二"]) {
            o.fixture.enqueueText(["好"]);
            sendWithButton(o, text);
            waitIdle(o);
        }
        mouseClick(child(o, "backButton"));
        o.fixture.settle();
        compare(o.fixture.requestCount(), 2);
        compare(o.fixture.storedText("chat_summaries"), "");

        o.fixture.enqueueText(["好"]);
        sendWithButton(o, "三");
        waitIdle(o);
        o.fixture.enqueueText(["用户在问喝水量"]);
        mouseClick(child(o, "backButton"));
        o.fixture.settle();
        compare(o.fixture.requestCount(), 4);
        compare(o.fixture.storedText("chat_summaries"), "[\"用户在问喝水量\"]");
        // The shell is the only page: the chat stays where it is.
        verify(o.screen.visible);
        compare(child(o, "messageList").count, 7);
    }

    function test_markdown_keeps_its_structure_and_loads_nothing() {
        const md = "# 一\n\n## 二\n\n### 三\n\n**粗** *斜* `码`\n\n- 甲\n- 乙\n\n> 引用\n\n"
                 + "| 时间 | 水量 |\n|---|---|\n| 08:00 | 250ml |\n\n```\nint x;\n```\n\n---\n\n"
                 + "![外链](http://example.invalid/x.png) <img src=\"http://example.invalid/y.png\">";
        const html = MarkdownHtml.render(md, 14);
        for (const part of ["<h1", "<h2", "<h3", "font-weight:700", "font-style:italic", "<li", "<table",
                            "bgcolor=\"#29b6f6\"", "08:00", "white-space:pre-wrap", "<hr", "外链", "&lt;img"])
            verify(html.indexOf(part) >= 0, part);
        verify(html.indexOf("<img") < 0, "no picture is loaded");
    }

    // A long line of code wraps inside the text's width (it ran past the bubble at 420 px).
    function test_code_blocks_wrap_inside_the_bubble() {
        const html = MarkdownHtml.render("```\nconst total = " + "drinks.map(d => d.ml).".repeat(6) + "\n```", 14);
        verify(html.indexOf("white-space:pre-wrap") >= 0, "still a code block, its spaces kept");
        const text = createTemporaryQmlObject("import QtQuick; Text { width: 200; wrapMode: Text.Wrap; "
                                              + "textFormat: Text.RichText }", test);
        text.text = html;
        text.width = 2000;
        const oneLine = text.contentHeight;
        text.width = 200;
        verify(text.contentHeight > 2 * oneLine, "wrapped: " + text.contentHeight + " against " + oneLine);
    }
}
