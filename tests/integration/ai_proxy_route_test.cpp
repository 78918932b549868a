#include <gtest/gtest.h>

#include "ai/ai_config.h"
#include "ai/ai_service.h"
#include "support/coro.h"
#include "support/fake_backend.h"
#include "support/fake_chat_server.h"
#include "support/temp_core.h"
#include "utils/log.h"

using namespace tidelo;
using nlohmann::ordered_json;
namespace sse = test::sse;

namespace {

using Events = std::vector<std::string>;

QCoro::Task<Events> collect(AiService* service, ordered_json messages) {
    Events out;
    QCORO_FOREACH(const AiStreamEvent& event, service->sendMessageStream(std::move(messages), ordered_json::array())) {
        out.push_back(describeEvent(event).toStdString());
    }
    co_return out;
}

const ordered_json kMessages = ordered_json::array({{{"role", "user"}, {"content", "你好"}}});

// The backend's AI proxy: answers with a short stream when the bearer token is valid, and with
// the backend's 401 otherwise (so the client renews its token and repeats).
class AiProxyRouteTest : public ::testing::Test {
protected:
    AiProxyRouteTest() {
        t.core->prefs().setString(QStringLiteral("backend_base_url"), backend.baseUrl());
        t.restart();
        backend.route("POST", QStringLiteral("/api/ai/"), [this](const test::FakeBackend::Recorded& request, auto exchange) {
            const QString token = QString::fromLatin1(request.header("Authorization").mid(7));
            if (!backend.isValidAccessToken(token)) {
                exchange->respond(401, QByteArray::fromStdString(
                                           test::backendError(QStringLiteral("UNAUTHORIZED"), QStringLiteral("登录已过期")).dump()));
                return;
            }
            exchange->begin(200);
            exchange->chunk(sse::text(QStringLiteral("代理")) + sse::keepAlive());
            exchange->chunk(sse::finish(QStringLiteral("stop")) + sse::usage() + sse::done());
            exchange->end();
        });
    }

    test::FakeBackend backend;
    test::TempCore t;
};

}  // namespace

TEST_F(AiProxyRouteTest, SignedInRequestsGoThroughTheBackendWithItsTokenAndRenewal) {
    log::Capture logs;
    auto& api = t.core->backendApi();
    test::await(api.init());
    test::await(api.ensureAuthenticated());
    ASSERT_TRUE(api.isSignedIn());

    const AiConfig config = test::await(AiConfig::load(t.core->prefs(), t.core->secureStore(), api));
    EXPECT_TRUE(config.useBackendProxy);
    EXPECT_EQ(config.baseUrl, backend.baseUrl() + QStringLiteral("/api/ai"));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("AiConfig: source=backend-proxy")));

    AiService service(config, t.core->network(), api);
    EXPECT_EQ(test::await(collect(&service, kMessages)), (Events{"text \"代理\"", "done"}));
    auto chats = backend.requestsTo("POST", QStringLiteral("/api/ai/chat"));
    ASSERT_EQ(chats.size(), 1);
    EXPECT_EQ(chats[0].header("Authorization"), "Bearer " + backend.lastAccessToken().toUtf8());
    const ordered_json body{{"messages", kMessages}, {"temperature", 0.7}, {"max_tokens", 2048}, {"stream", true}};
    EXPECT_EQ(chats[0].json().dump(), body.dump());
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("=== Backend Proxy API Request ===")));
    EXPECT_TRUE(logs.lines().contains(QStringLiteral("endpoint: chat, messages count: 1")));

    // An expired access token is renewed once and the request repeated.
    const QString oldAccess = backend.lastAccessToken();
    backend.expireAccessTokens();
    EXPECT_EQ(test::await(collect(&service, kMessages)), (Events{"text \"代理\"", "done"}));
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/refresh")), 1);
    EXPECT_NE(backend.lastAccessToken(), oldAccess);

    // A refused renewal signs the install in again by its device id and the request goes through;
    // only a backend that refuses the device as well ends in the 401 message.
    backend.expireAccessTokens();
    backend.revokeRefreshTokens();
    EXPECT_EQ(test::await(collect(&service, kMessages)), (Events{"text \"代理\"", "done"}));
    EXPECT_EQ(backend.count("POST", QStringLiteral("/auth/device")), 2);
    backend.expireAccessTokens();
    backend.revokeRefreshTokens();
    backend.fail("POST", QStringLiteral("/auth/device"),
                 {.status = 403, .body = R"({"error":{"code":"FORBIDDEN","message":"no"}})"});
    EXPECT_EQ(test::await(collect(&service, kMessages)), (Events{"error API Key 无效或已过期，请在设置中更换 Key"}));

    for (const QString& secret : {oldAccess, backend.lastAccessToken(), backend.lastRefreshToken()}) {
        for (const auto& line : logs.lines()) EXPECT_FALSE(line.contains(secret)) << line.toStdString();
    }
}

TEST_F(AiProxyRouteTest, DirectRouteWhenNotSignedInOrWhenTheProxyIsTurnedOff) {
    auto& api = t.core->backendApi();
    test::await(api.init());
    AiConfig config = test::await(AiConfig::load(t.core->prefs(), t.core->secureStore(), api));
    EXPECT_FALSE(config.useBackendProxy);

    test::await(api.ensureAuthenticated());
    t.core->prefs().setBool(QStringLiteral("ai_use_backend_proxy"), false);
    test::await(t.core->secureStore().write(QStringLiteral("deepseek_api_key"), QStringLiteral("sk-direct-0123456789")));
    test::FakeChatServer deepseek;
    t.core->prefs().setString(QStringLiteral("ai_base_url"), deepseek.baseUrl());
    config = test::await(AiConfig::load(t.core->prefs(), t.core->secureStore(), api));
    EXPECT_FALSE(config.useBackendProxy);

    deepseek.enqueue(test::FakeChatServer::Reply::stream({sse::text(QStringLiteral("直连")), sse::done()}));
    AiService service(config, t.core->network(), api);
    EXPECT_EQ(test::await(collect(&service, kMessages)), (Events{"text \"直连\"", "done"}));
    ASSERT_EQ(deepseek.requests().size(), 1u);
    EXPECT_EQ(deepseek.requests()[0].header("Authorization"), "Bearer sk-direct-0123456789");
    EXPECT_EQ(backend.count("POST", QStringLiteral("/api/ai/chat")), 0);
}
