#!/usr/bin/python3
"""The desktop app as a screen reader and a keyboard user meet it, on a private X display with
its own session and accessibility buses.

  desktop_walk.py TIDELO FAKE_CHAT walk      walks the accessibility tree of the onboarding
                                              pages, every tab, the quick sheet and the chat with
                                              an answer; fails on a control without a name and on
                                              a page whose key texts are not in the tree
  desktop_walk.py TIDELO FAKE_CHAT keyboard  completes onboarding and records a drink with keys
                                              alone (xdotool), checking the tree after each step

Exits 77 (skipped) only when a tool it needs is not installed. Everything it starts listens on
or talks to 127.0.0.1 only, and is ended by its own process id."""
import atexit
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

SKIP = 77
CONTROLS = {"push button", "toggle button", "check box", "radio button", "slider", "spin button", "text",
            "entry", "password text", "combo box", "page tab", "link", "switch", "button"}


def need(path_or_tool):
    return os.path.exists(path_or_tool) or shutil.which(path_or_tool) is not None


def skip(why):
    print("SKIP:", why)
    sys.exit(SKIP)


tidelo, fake_chat, mode = sys.argv[1], sys.argv[2], sys.argv[3]
for tool in ("Xvfb", "dbus-daemon", "dbus-send", "/usr/libexec/at-spi-bus-launcher") + (("xdotool",) if mode == "keyboard" else ()):
    if not need(tool):
        skip(tool + " is not installed")
try:
    import gi  # noqa: F401
except ImportError:
    skip("python3-gi is not installed")

started = []
work = tempfile.mkdtemp(prefix="tidelo-a11y-")


def start(args, **kw):
    p = subprocess.Popen(args, **kw)
    started.append(p)
    return p


def cleanup():
    for p in reversed(started):
        if p.poll() is None:
            p.terminate()
            try:
                p.wait(5)
            except subprocess.TimeoutExpired:
                p.kill()
    shutil.rmtree(work, ignore_errors=True)


# Also when the walk ends on an exception (a tool that failed): nothing it started outlives it.
atexit.register(cleanup)


def fail(message):
    print("FAIL:", message)
    cleanup()
    sys.exit(1)


signal.signal(signal.SIGALRM, lambda *_: fail("timed out"))
signal.alarm(int(os.environ.get("WALK_LIMIT", "240")))

# A display of our own (Xvfb picks a free number), a session bus, and a runtime folder of our own:
# the accessibility bus and the keychain put their sockets there, and a run beside this one must
# not find them.
os.environ["XDG_RUNTIME_DIR"] = os.path.join(work, "runtime")
os.makedirs(os.environ["XDG_RUNTIME_DIR"], mode=0o700)
rfd, wfd = os.pipe()
# No key repeats (a minute's delay): xdotool sends a key's press and its release as two requests,
# and a loaded machine that holds xdotool or the server up between them for longer than the usual
# 660 ms has the server repeat the key as if held, so one Tab moved the focus twice. No key here is
# meant to be held.
start(["Xvfb", "-displayfd", str(wfd), "-screen", "0", "1400x900x24", "-nolisten", "tcp", "-ardelay", "60000"],
      pass_fds=[wfd], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
os.close(wfd)
# The server writes the number and then the line's end, two writes: the pipe stays open until the
# line's end is read (the server ends if it finds the pipe closed at its second write).
display = b""
while not display.endswith(b"\n"):
    chunk = os.read(rfd, 32)
    if not chunk:
        break
    display += chunk
display = display.decode().strip()
os.close(rfd)
if not display:
    fail("Xvfb gave no display")
os.environ["DISPLAY"] = ":" + display
# Always a session bus of our own, started with this display and runtime folder in its
# environment: the services it starts (the accessibility bus's launcher among them) take theirs
# from it, and a bus started before either would put the accessibility bus's socket in one place
# that every run beside this one shares.
bus = start(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
            stderr=subprocess.DEVNULL)
os.environ["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
os.environ.pop("AT_SPI_BUS_ADDRESS", None)
if shutil.which("openbox"):
    start(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def a11y_bus_answers():
    # The session bus starts the accessibility bus's launcher when first asked for its address; the
    # library below keeps whatever it found when first asked, so it is asked only once the bus and
    # its registry answer.
    got = subprocess.run(["dbus-send", "--session", "--print-reply=literal", "--dest=org.a11y.Bus",
                          "/org/a11y/bus", "org.a11y.Bus.GetAddress"], capture_output=True, text=True)
    address = got.stdout.strip()
    if got.returncode != 0 or not address:
        return False
    # The registry, which lists the applications, is started on that bus when first asked.
    return subprocess.run(["dbus-send", "--bus=" + address, "--print-reply", "--dest=org.a11y.atspi.Registry",
                           "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible.GetChildren"],
                          capture_output=True).returncode == 0


for _ in range(300):
    if a11y_bus_answers():
        break
    time.sleep(0.1)
else:
    fail("the accessibility bus did not come up within 30 s")

try:
    import pyatspi
except ImportError:
    skip("python3-pyatspi is not installed")

# The chat answers from a fake on 127.0.0.1; every other service points at a closed local port.
script = os.path.join(work, "replies.json")
json.dump([{"text": ["每天喝够 ", "2000ml 水就好。"]}], open(script, "w"), ensure_ascii=False)
chat = start([fake_chat, "--port", "0", "--script", script], stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
chat_url = chat.stdout.readline().decode().split("listening on ")[1].split()[0]
data = os.path.join(work, "data")
env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", TIDELO_LOG="",
           XDG_CONFIG_HOME=os.path.join(work, "config"), XDG_DATA_HOME=os.path.join(work, "share"))
for folder in ("XDG_DATA_HOME", "XDG_CONFIG_HOME"):
    os.makedirs(env[folder], mode=0o700)
# A keychain of our own, unlocked, for the chat's key, before anything else asks the secret
# service (which would start the keychain locked); without a display, so no prompt can open.
if shutil.which("gnome-keyring-daemon"):
    quiet = {k: v for k, v in env.items() if k != "DISPLAY"}
    subprocess.run(["sh", "-c", "printf pw | gnome-keyring-daemon --unlock --components=secrets >/dev/null; "
                    "printf 'sk-test-key-0000\\n' | \"$0\" --data-dir \"$1\" ai-key", tidelo, data],
                   env=quiet, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30)
dead = "http://127.0.0.1:9"
for key, value in (("backend_base_url", dead), ("ai_use_backend_proxy", "false"), ("ai_base_url", chat_url),
                   ("weather_forecast_base_url", dead), ("weather_geocoding_base_url", dead),
                   ("weather_reverse_geocoding_base_url", dead)):
    subprocess.run([tidelo, "--data-dir", data, "config", key, value], env=env, check=True,
                   stdout=subprocess.DEVNULL)
app = start([tidelo, "--data-dir", data], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def app_node():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        a = desktop.getChildAtIndex(i)
        try:
            if a is not None and a.get_process_id() in pids():
                return a
        except Exception:  # noqa: BLE001 - an application going away while asked
            pass
    return None


def pids():
    out = {app.pid}
    try:
        out |= {int(p) for p in open(f"/proc/{app.pid}/task/{app.pid}/children").read().split()}
    except OSError:
        pass
    return out


def walk():
    """Every node showing: role, name, states, and the accessible itself."""
    root = app_node()
    nodes = []

    def visit(acc):
        try:
            states = acc.getState()
            role = acc.getRoleName()
            name = acc.name or ""
        except Exception:  # noqa: BLE001 - a node gone while walking
            return
        if not states.contains(pyatspi.STATE_SHOWING) and role not in ("application",):
            return
        nodes.append({"role": role, "name": name, "acc": acc,
                      "checked": states.contains(pyatspi.STATE_CHECKED),
                      "selected": states.contains(pyatspi.STATE_SELECTED),
                      "focused": states.contains(pyatspi.STATE_FOCUSED)})
        try:
            children = [acc.getChildAtIndex(k) for k in range(acc.childCount)]
        except Exception:  # noqa: BLE001 - a page changing while walked: the next walk sees it
            return
        for child in children:
            if child is not None:
                visit(child)

    if root is not None:
        visit(root)
    return nodes


def every_node():
    """(role, name) of every node, showing or not."""
    out = []

    def visit(acc):
        try:
            out.append((acc.getRoleName(), acc.name or ""))
            children = [acc.getChildAtIndex(k) for k in range(acc.childCount)]
        except Exception:  # noqa: BLE001 - a node gone while walking
            return
        for child in children:
            if child is not None:
                visit(child)

    root = app_node()
    if root is not None:
        visit(root)
    return out


def texts(nodes):
    return "\n".join(n["name"] for n in nodes)


def wait_for(what, condition, limit=30):
    end = time.time() + limit
    while time.time() < end:
        nodes = walk()
        if condition(nodes):
            return nodes
        time.sleep(0.2)
    nodes = walk()
    fail(f"{what}: not seen within {limit} s; showing: "
         + "; ".join(f"{n['role']} '{n['name'][:30]}'" for n in nodes[:120]))


def has(*wanted):
    return lambda nodes: all(w in texts(nodes) for w in wanted)


figures = {"pages": 0, "controls": 0, "unnamed": 0, "key texts": 0}


def check_page(page, nodes, key_texts, **more):
    controls = [n for n in nodes if n["role"] in CONTROLS]
    # A dialog without a name is as lost to a reader as an unnamed control.
    unnamed = [n for n in controls + [n for n in nodes if n["role"] == "dialog"] if not n["name"].strip()]
    missing = [t for t in key_texts if t not in texts(nodes)]
    figures["pages"] += 1
    figures["controls"] += len(controls)
    figures["unnamed"] += len(unnamed)
    figures["key texts"] += len(key_texts) - len(missing)
    print(f"{page}: {len(nodes)} nodes, {len(controls)} controls, {len(unnamed)} unnamed, "
          f"{len(key_texts) - len(missing)}/{len(key_texts)} key texts")
    if unnamed:
        fail(f"{page}: unnamed controls: " + ", ".join(n["role"] for n in unnamed))
    if missing:
        fail(f"{page}: key texts missing from the tree: {missing}")
    for role, count in more.get("at_least", {}).items():
        got = len([n for n in nodes if n["role"] == role])
        if got < count:
            fail(f"{page}: {got} '{role}' nodes, expected at least {count}")
    for absent in more.get("absent", []):
        if absent in texts(nodes):
            fail(f"{page}: '{absent}' is showing, it belongs to a page out of view")


def node(nodes, role, name, exact=True):
    for n in nodes:
        if n["role"] == role and (n["name"] == name if exact else name in n["name"]):
            return n
    fail(f"no {role} '{name}' showing")


def press(nodes, role, name, exact=True):
    acc = node(nodes, role, name, exact)["acc"]
    acc.queryAction().doAction(0)


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "60", *keys], check=True)


def focused_name():
    nodes = walk()
    f = [n for n in nodes if n["focused"] and n["role"] != "frame"]
    return f[-1]["name"] if f else ""


def move_focus(keys, before, limit=10):
    """Presses `keys` and waits (at most `limit` s) until the focus has left the control named
    `before`; returns the name of the control that has it then (`before` if it never moved)."""
    key(keys)
    end = time.time() + limit
    now = focused_name()
    while now == before and time.time() < end:
        time.sleep(0.05)
        now = focused_name()
    return now


def tab_to(name, limit=40, back=False):
    """Presses Tab (Shift+Tab) until the control named `name` has the keyboard's focus, one key at
    a time: each waits until the focus has moved (a slow app must not be run past the target)."""
    now = focused_name()
    for _ in range(limit):
        now = move_focus("shift+Tab" if back else "Tab", now, limit=5)
        if now == name:
            return
    fail(f"Tab never reached '{name}' (last focus: '{now}')")


PAGE1 = ["欢迎使用润汀记", "你的昵称", "性别", "每周运动量", "体重", "65 kg"]
PAGE2 = ["设定每日目标", "每日目标: "]
PAGE3 = ["提醒计划", "起床时间", "就寝时间", "提醒间隔", "提醒预览"]
PAGE4 = ["开启通知", "到点自动推送，不错过每次补水"]

nodes = wait_for("the onboarding's first page", has("欢迎使用润汀记"))

if mode == "walk":
    check_page("onboarding 1", nodes, PAGE1, at_least={"radio button": 7, "slider": 1},
               absent=["稍后再说", "设定每日目标"])
    radios = [n for n in nodes if n["role"] == "radio button"]
    if [n["name"] for n in radios if n["checked"]] != ["男", "久坐"]:
        fail("the chips' checked states: " + str([(n["name"], n["checked"]) for n in radios]))
    press(nodes, "radio button", "女")
    wait_for("a chip picked through its action", lambda ns: any(
        n["role"] == "radio button" and n["name"] == "女" and n["checked"] for n in ns))
    press(walk(), "push button", "继续")
    nodes = wait_for("the goal page", lambda ns: has(*PAGE2)(ns) and "欢迎使用润汀记" not in texts(ns))
    check_page("onboarding 2", nodes, PAGE2, at_least={"slider": 1})
    press(nodes, "push button", "继续")
    nodes = wait_for("the rhythm page", lambda ns: has(*PAGE3)(ns) and "设定每日目标" not in texts(ns))
    check_page("onboarding 3", nodes, PAGE3, at_least={"radio button": 3})
    press(nodes, "push button", "完成设置")
    nodes = wait_for("the notification page", lambda ns: has(*PAGE4)(ns) and "提醒计划" not in texts(ns))
    check_page("onboarding 4", nodes, PAGE4)
    press(nodes, "push button", "稍后再说")

    nodes = wait_for("the home tab", has("还差 "))
    nodes = wait_for("the home tab settled", has("还差 2", "目标 2", "今日饮水记录", "喝水打卡"))
    check_page("home", nodes, ["润汀记", "还差 ", "目标 ", "今日饮水记录", "喝水打卡"],
               at_least={"page tab": 5})
    # The month calendar's days draw only a number and a colour; the card sits below the fold,
    # so its cells are looked for showing or not: every day there, each named with its date.
    today = time.localtime()
    days = [name for role, name in every_node() if role == "table cell"]
    if len(days) < 28 or not all(name.startswith(f"{today.tm_mon}月") for name in days):
        fail(f"the calendar's day cells: {days}")
    if f"{today.tm_mon}月{today.tm_mday}日，今天，已喝 0ml" not in days:
        fail(f"today's cell does not say what was drunk: {days}")
    tabs = [n for n in nodes if n["role"] == "page tab"]
    if [n["name"] for n in tabs if n["selected"]] != ["首页"]:
        fail("the selected tab: " + str([(n["name"], n["selected"]) for n in tabs]))

    # The quick sheet: a named dialog, the page behind it out of the tree.
    press(nodes, "push button", "喝水打卡", exact=False)
    nodes = wait_for("the quick sheet", lambda ns: any(n["role"] == "dialog" and n["name"] == "快速记录饮水"
                                                       for n in ns))
    check_page("quick sheet", nodes, ["快速记录饮水", "管理杯子", "ml"], absent=["今日饮水记录"])
    cups = [n for n in nodes if n["role"] == "push button" and n["name"].endswith("ml")
            and not n["name"].startswith("✓")]
    if len(cups) < 3:
        fail(f"{len(cups)} cup tiles in the tree")
    cups[0]["acc"].queryAction().doAction(0)
    nodes = wait_for("the drink recorded and announced", lambda ns: any(
        n["role"] == "alert" and "已记录 250ml" in n["name"] for n in ns) and has("共 250ml")(ns))
    alerts = [n for n in nodes if n["role"] == "alert"]
    if len(alerts) != 1:
        fail("the drink announced %d times: %s" % (len(alerts), [n["name"] for n in alerts]))

    pages = {"安排": ["今日安排", "今日主要活动", "无法连接天气服务，请检查网络后重试"],
             "社区": ["社区"],
             "设置": ["每日饮水目标", "提醒风格", "保存设置", "提醒开关", "开机自动启动"],
             "AI 助手": ["AI 健康助手", "输入消息"]}
    for tab, key_texts in pages.items():
        press(walk(), "page tab", tab)
        nodes = wait_for(f"the {tab} tab", lambda ns, tab=tab, kt=key_texts: any(
            n["role"] == "page tab" and n["name"] == tab and n["selected"] for n in ns) and has(*kt)(ns))
        check_page(tab, nodes, key_texts)

    # The chat with an answer: a suggestion asks, the finished answer is in the tree once.
    press(walk(), "push button", "今天该喝多少水？")
    nodes = wait_for("the chat's answer, announced", lambda ns: any(
        n["role"] == "alert" and n["name"] == "阿汀：每天喝够 2000ml 水就好。" for n in ns))
    alerts = [n for n in nodes if n["role"] == "alert" and n["name"].startswith("阿汀：")]
    if len(alerts) != 1:
        fail("the answer announced %d times" % len(alerts))
    check_page("chat with an answer", nodes, ["我：今天该喝多少水？", "阿汀：每天喝够 2000ml 水就好。"])
    print("figures:", json.dumps(figures, ensure_ascii=False))
else:
    # Keyboard alone: the first Tab goes to the nickname, then the chips; the pages out of view
    # are not in the order (Shift+Tab from the first control never reaches "稍后再说").
    before = focused_name()
    first = move_focus("Tab", before)
    if first != "你的昵称":
        fail(f"the first Tab focused '{first}' (before it: '{before}')")
    subprocess.run(["xdotool", "type", "--delay", "40", "Ann"], check=True)
    now = first
    for _ in range(12):
        now = move_focus("shift+Tab", now, limit=5)
        if now == "稍后再说":
            fail("Shift+Tab reached a hidden page's button")
    tab_to("男")
    key("Right")
    wait_for("the arrow key moving the gender choice", lambda ns: any(
        n["role"] == "radio button" and n["name"] == "女" and n["checked"] and n["focused"] for n in ns))
    tab_to("体重")
    key("Right", "Right")
    wait_for("the weight slider moved by the keys", has("67 kg"))
    tab_to("继续")
    key("Return")
    wait_for("the goal page", has("设定每日目标"))
    tab_to("每日目标")
    key("Right")
    nodes = wait_for("the goal slider on its steps", lambda ns: any(
        t.startswith("每日目标: ") and int(t.split()[1]) % 50 == 0 for t in texts(ns).split("\n")))
    tab_to("继续")
    key("space")
    wait_for("the rhythm page", has("提醒计划"))
    tab_to("起床时间 07:00")
    key("Return")
    wait_for("the time picker", lambda ns: any(n["role"] == "dialog" for n in ns))
    key("Escape")
    tab_to("完成设置")
    key("Return")
    wait_for("the notification page", has("开启通知"))
    tab_to("稍后再说")
    key("Return")
    wait_for("the home tab", has("还差 "))
    tab_to("💧 喝水打卡")
    key("Return")
    wait_for("the quick sheet", lambda ns: any(n["role"] == "dialog" and n["name"] == "快速记录饮水" for n in ns))
    tab_to("水杯 250ml")
    key("Return")
    wait_for("the drink recorded", has("共 250ml"))
    print("onboarding and a drink with the keyboard alone: done")

cleanup()
sys.exit(0)
