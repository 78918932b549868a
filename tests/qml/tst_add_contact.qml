import QtQuick
import QtQuick.Controls
import QtTest
import Tidelo
import TideloTest

// Adding a care contact from the community tab, and the user's own friend code, on a real core
// with a fake backend on 127.0.0.1. The community page sits in a page stack as in the app, so the
// add-contact page is really pushed and popped.
TestCase {
    id: test
    name: "AddContact"
    when: windowShown
    visible: true
    width: 480
    height: 900

    Component {
        id: fixtureComponent
        UserFixture {}
    }
    Component {
        id: stackComponent
        StackView { anchors.fill: parent }
    }
    Component {
        id: communityComponent
        CommunityScreen {}
    }

    // `backend`: "signedIn" (default), "signedOut" (a backend, no session yet) or "none" (nothing
    // listens at the configured address).
    function makeUser(backend) {
        const user = fixtureComponent.createObject(test);
        user.setProfile({ weight: 60, dailyGoalMl: 2000 });
        user.load();
        if (backend !== "none")
            user.startBackend(backend !== "signedOut");
        return user;
    }
    function openCommunity(user) {
        const view = createTemporaryObject(stackComponent, test);
        const community = view.push(communityComponent, Object.assign(user.given(["userProvider", "backendApi", "tasks"]), {
            communityController: user.communityController()
        }), StackView.Immediate);
        verify(community);
        tryCompare(community.communityController, "loaded", true);
        waitForRendering(community);
        return { view: view, community: community };
    }
    function openAddPage(shell) {
        const button = child(shell.community, "addContactButton");
        verify(button.enabled);
        mouseClick(button);
        tryCompare(shell.view, "busy", false);
        compare(shell.view.depth, 2);
        const page = shell.view.currentItem;
        compare(page.objectName, "addContactScreen");
        waitForRendering(page);
        return page;
    }
    function child(item, name) {
        const found = findChild(item, name);
        verify(found, "no " + name);
        return found;
    }
    function sheetContent() {
        return findChild(test.Overlay.overlay, "myFriendCodeSheet");
    }
    function typeText(field, text) {
        field.forceActiveFocus();
        for (const c of text)
            keyClick(c);
    }
    function toastTexts() {
        const overlay = test.Overlay.overlay;
        const found = [];
        for (let i = 0; i < overlay.children.length; ++i)
            if (overlay.children[i].objectName === "appToast")
                found.push(overlay.children[i].kind + ":" + overlay.children[i].message);
        return found;
    }
    function cleanup() {
        const overlay = test.Overlay.overlay;
        for (let i = overlay.children.length - 1; i >= 0; --i)
            if (overlay.children[i].objectName === "appToast")
                overlay.children[i].destroy();
        wait(0);
    }

    function test_adding_by_code_puts_the_contact_on_the_list() {
        const user = makeUser();
        const code = user.addBackendUser("王哥");
        const shell = openCommunity(user);
        verify(child(shell.community, "noContactsHint").visible);
        const page = openAddPage(shell);
        verify(!child(page, "offlineNotice").visible);
        compare(page.relationship, "friend");
        compare(page.avatar, "😊");

        // Typed in lower case with blanks around it: shown upper-case, looked up trimmed.
        typeText(page.codeField, " " + code.toLowerCase() + " ");
        compare(page.codeField.text, " " + code + " ");
        mouseClick(child(page, "relationship_family"));
        mouseClick(child(page, "avatar_1"));
        compare(page.relationship, "family");
        compare(page.avatar, "👩");
        const add = child(page, "addButton");
        mouseClick(add);
        compare(add.text, "添加中…");
        verify(!add.enabled);

        tryCompare(shell.view, "depth", 1);
        tryVerify(() => toastTexts().indexOf("success:添加成功") >= 0);
        compare(user.lookedUpCodes(), [code]);
        compare(user.backendContacts(), ["王哥"]);
        compare(user.storedContacts(), ["王哥/family/👩"]);
        const contacts = shell.community.communityController.contacts;
        compare(contacts.length, 1);
        waitForRendering(shell.community);
        const card = child(shell.community, "contactCard_" + contacts[0].id);
        compare(child(card, "contactLabel").text, "王哥（家人）");
        verify(!child(shell.community, "noContactsHint").visible);
    }

    function test_a_refused_code_keeps_the_form_data() {
        return [
            { tag: "empty", code: "   ", message: "请输入好友短码", lookups: 0 },
            { tag: "unknown", code: "ZZZZ99", message: "该好友短码不存在，请核对后重试", lookups: 1 },
            { tag: "own code", code: "", message: "不能添加自己", lookups: 1 }
        ];
    }
    function test_a_refused_code_keeps_the_form(data) {
        const user = makeUser();
        const shell = openCommunity(user);
        const page = openAddPage(shell);
        const code = data.tag === "own code" ? user.myFriendCode() : data.code;
        verify(code !== "");
        page.codeField.text = code;
        page.remarkField.text = "小王";
        const add = child(page, "addButton");
        mouseClick(add);
        tryVerify(() => toastTexts().indexOf("error:" + data.message) >= 0);
        compare(toastTexts().length, 1);
        tryCompare(add, "enabled", true);
        compare(add.text, "添加");
        compare(shell.view.depth, 2);
        compare(page.codeField.text, code);
        compare(page.remarkField.text, "小王");
        compare(user.lookedUpCodes().length, data.lookups);
        compare(user.backendContacts(), []);
        compare(user.storedContacts(), []);
    }

    function test_without_a_session_data() {
        return [
            { tag: "the backend answers", backend: "signedOut" },
            { tag: "no backend", backend: "none", message: "无法登录润汀记服务器：网络连接异常，请检查网络后重试" }
        ];
    }
    // The page says that adding needs the server, and "添加" signs in first.
    function test_without_a_session(data) {
        const user = makeUser(data.backend);
        const code = data.message ? "AB3K9Q" : user.addBackendUser("阿青");
        const shell = openCommunity(user);
        const page = openAddPage(shell);
        verify(child(page, "offlineNotice").visible);
        page.codeField.text = code;
        const add = child(page, "addButton");
        mouseClick(add);
        if (data.message) {
            tryVerify(() => toastTexts().indexOf("error:" + data.message) >= 0);
            tryCompare(add, "enabled", true);
            verify(child(page, "offlineNotice").visible);
            compare(shell.view.depth, 2);
            compare(page.codeField.text, code);
            compare(user.storedContacts(), []);
        } else {
            tryCompare(shell.view, "depth", 1);
            tryVerify(() => toastTexts().indexOf("success:添加成功") >= 0);
            compare(user.backendContacts(), ["阿青"]);
            compare(user.storedContacts(), ["阿青/friend/😊"]);
        }
    }

    function test_leaving_the_page_data() {
        return [
            { tag: "back arrow" },
            { tag: "Escape" },
            { tag: "Alt+Left" },
            { tag: "mouse back button" }
        ];
    }
    function test_leaving_the_page(data) {
        const user = makeUser();
        const shell = openCommunity(user);
        const page = openAddPage(shell);
        // Typing in the code field does not keep the keys from leaving.
        typeText(page.codeField, "ab");
        if (data.tag === "back arrow")
            mouseClick(child(page, "backButton"));
        else if (data.tag === "Escape")
            keyClick(Qt.Key_Escape);
        else if (data.tag === "Alt+Left")
            keyClick(Qt.Key_Left, Qt.AltModifier);
        else
            mouseClick(child(page, "remarkField"), 10, 10, Qt.BackButton);
        tryCompare(shell.view, "depth", 1);
        tryCompare(shell.view, "busy", false);
        compare(shell.view.currentItem, shell.community);
        compare(user.lookedUpCodes(), []);
        // The keys belong to the page: on the community tab they do nothing.
        keyClick(Qt.Key_Escape);
        compare(shell.view.depth, 1);
        verify(shell.community.visible);
    }

    function test_leaving_while_adding_hands_back_nothing() {
        const user = makeUser();
        const code = user.addBackendUser("王哥");
        const shell = openCommunity(user);
        const page = openAddPage(shell);
        user.setBackendLatency(300);
        page.codeField.text = code;
        mouseClick(child(page, "addButton"));
        keyClick(Qt.Key_Escape);
        tryCompare(shell.view, "depth", 1);
        // The backend may register the contact all the same; it comes back with the next load.
        tryVerify(() => user.backendContacts().length === 1, 5000);
        user.settle();
        wait(50);
        compare(user.storedContacts(), []);
        compare(shell.community.communityController.contacts.length, 0);
        compare(toastTexts(), []);
    }

    function test_the_friend_code_sheet_shows_copies_and_renews() {
        const user = makeUser("signedOut");
        const shell = openCommunity(user);
        const page = openAddPage(shell);
        verify(child(page, "offlineNotice").visible);

        // Opening it signs in first, then asks for the code.
        mouseClick(child(page, "myCodeButton"));
        tryVerify(() => sheetContent() !== null);
        const sheet = sheetContent();
        const copy = child(sheet, "copyButton");
        const rotate = child(sheet, "rotateButton");
        const codeText = child(sheet, "codeText");
        const message = child(sheet, "codeMessage");
        if (sheet.controller.loading)
            verify(!copy.enabled);
        tryCompare(sheet.controller, "loading", false);
        const first = user.myFriendCode();
        verify(first.length > 0);
        verify(codeText.visible);
        verify(!message.visible);
        compare(codeText.text, first);
        compare(codeText.font.family, AppFonts.monoFamily);
        verify(codeText.font.pixelSize >= 30);

        Clipboard.setText("别的内容");
        verify(copy.enabled);
        mouseClick(copy);
        compare(Clipboard.text(), first);
        tryVerify(() => toastTexts().indexOf("info:已复制到剪贴板") >= 0);

        // Renewing: both buttons wait for the answer, which replaces the code. The copy toast is
        // still up, over this button: it must not take the click.
        compare(toastTexts(), ["info:已复制到剪贴板"]);
        mouseClick(rotate);
        verify(!copy.enabled);
        verify(!rotate.enabled);
        verify(child(sheet, "codeSpinner").visible);
        tryCompare(sheet.controller, "loading", false);
        const second = user.myFriendCode();
        verify(second !== first);
        compare(codeText.text, second);
        verify(copy.enabled);

        // A failed renewal shows its message instead of the code and stops copying until a later
        // success.
        user.stopBackend();
        mouseClick(rotate);
        tryCompare(sheet.controller, "loading", false);
        verify(!codeText.visible);
        verify(message.visible);
        compare(message.text, "网络连接异常，请检查网络后重试");
        verify(!copy.enabled);
        verify(rotate.enabled);
        user.restartBackend();
        mouseClick(rotate);
        tryCompare(sheet.controller, "loading", false);
        verify(codeText.visible);
        compare(codeText.text, user.myFriendCode());
        verify(copy.enabled);

        // Escape closes the sheet, not the page under it; the page now knows it is signed in.
        keyClick(Qt.Key_Escape);
        tryVerify(() => sheetContent() === null);
        compare(shell.view.depth, 2);
        tryCompare(child(page, "offlineNotice"), "visible", false);

        // "关闭" closes it too.
        mouseClick(child(page, "myCodeButton"));
        tryVerify(() => sheetContent() !== null);
        tryCompare(sheetContent().controller, "loading", false);
        compare(child(sheetContent(), "codeText").text, user.myFriendCode());
        // Clicked once the sheet has slid in: during its entrance the button may still be below
        // the window's edge.
        tryVerify(() => sheetContent().sheet.opened);
        mouseClick(child(sheetContent(), "closeButton"));
        tryVerify(() => sheetContent() === null);
        compare(shell.view.depth, 2);
    }
}
