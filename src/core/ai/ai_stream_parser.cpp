#include "ai/ai_stream_parser.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <utility>

#include "models/json_fields.h"

namespace tidelo {

using nlohmann::ordered_json;

namespace {

// A JSON member that may be absent or null; anything else of the wrong type makes the line bad.
using jsonfield::member;

struct BadLine {};

const std::string& textOf(const ordered_json& value) {
    if (!value.is_string()) throw BadLine{};
    return value.get_ref<const std::string&>();
}

// Strict UTF-8 of one whole line (a line never splits a character: no byte of a multi-byte
// character is CR or LF). ConvertInitialBom: a U+FEFF that starts a line is content here.
std::optional<QString> decodeLine(const QByteArray& raw) {
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(raw);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

}  // namespace

std::vector<AiStreamEvent> AiStreamParser::feed(const QByteArray& bytes) {
    std::vector<AiStreamEvent> out;
    progressed_ = false;
    if (ended_) return out;
    bodyBytes_ += bytes.size();
    if (bodyLimit_ >= 0 && bodyBytes_ > bodyLimit_) {
        halt(Stop::bodyTooLarge);
        return out;
    }
    const qsizetype answerBefore = answerBytes_;
    qsizetype from = 0;
    for (qsizetype i = 0; i < bytes.size() && !ended_; ++i) {
        const char c = bytes[i];
        if (c != '\n' && c != '\r') continue;
        if (c == '\n' && afterCr_ && i == from && lineBuffer_.isEmpty()) {
            // The LF of a CRLF whose CR ended the previous line (maybe in the previous piece).
            afterCr_ = false;
            from = i + 1;
            continue;
        }
        afterCr_ = c == '\r';
        if (lineBuffer_.isEmpty()) {
            handleLine(bytes.mid(from, i - from), out);
        } else {
            lineBuffer_.append(bytes.constData() + from, i - from);
            handleLine(std::exchange(lineBuffer_, {}), out);
        }
        from = i + 1;
        if (checkLimit()) break;
    }
    if (!ended_ && from < bytes.size()) {
        // Only more of an unfinished line: appended in place, so a long line that arrives a few
        // bytes at a time costs its length once rather than once per piece.
        if (afterCr_ && bytes[from] != '\n') afterCr_ = false;
        lineBuffer_.append(bytes.constData() + from, bytes.size() - from);
        checkLimit();
    }
    progressed_ = answerBytes_ != answerBefore;
    return out;
}

void AiStreamParser::halt(Stop why) {
    lineBuffer_.clear();
    toolCalls_.clear();
    stop_ = why;
    ended_ = true;
}

bool AiStreamParser::checkLimit() {
    if (ended_ || answerLimit_ < 0) return ended_;
    // A line that never ends is held in full, so it counts as well.
    if (answerBytes_ + lineBuffer_.size() <= answerLimit_) return false;
    halt(Stop::answerTooLong);
    return true;
}

std::vector<AiStreamEvent> AiStreamParser::finish() {
    std::vector<AiStreamEvent> out;
    if (ended_) return out;
    if (!lineBuffer_.isEmpty() && !decodeLine(lineBuffer_)) {
        halt(Stop::invalidUtf8);
        return out;
    }
    lineBuffer_.clear();
    end(std::nullopt, out);
    return out;
}

void AiStreamParser::end(std::optional<QString> finishReason, std::vector<AiStreamEvent>& out) {
    for (const auto& acc : toolCalls_) {
        if (acc.name.isEmpty()) continue;  // a call whose name never arrived cannot be run
        out.emplace_back(AiToolCallDelta{ToolCall{acc.id, acc.name, ToolCall::parseArguments(acc.arguments)}});
    }
    out.emplace_back(AiDone{std::move(finishReason)});
    ended_ = true;
}

void AiStreamParser::handleLine(const QByteArray& raw, std::vector<AiStreamEvent>& out) {
    std::optional<QString> decoded = decodeLine(raw);
    if (!decoded) {
        halt(Stop::invalidUtf8);
        return;
    }
    if (std::exchange(firstLine_, false) && decoded->startsWith(QChar(0xFEFF))) decoded->remove(0, 1);
    // White space around a line is forgiven. Blank lines (event ends) and comments carry nothing;
    // of the fields only "data" does (its value after the colon and at most one space).
    const QString line = decoded->trimmed();
    if (line.isEmpty() || line.front() == u':') return;
    const qsizetype colon = line.indexOf(u':');
    if (colon < 0 || QStringView(line).first(colon) != QLatin1String("data")) return;
    handleData(line.mid(colon + 1).trimmed(), out);
}

void AiStreamParser::handleData(const QString& payload, std::vector<AiStreamEvent>& out) {
    if (payload == QLatin1String("[DONE]")) {
        end(std::nullopt, out);
        return;
    }
    // A bad line is skipped; whatever it produced before the fault (text already emitted,
    // pieces already accumulated) stands, as the server did send it.
    try {
        const ordered_json chunk = ordered_json::parse(payload.toStdString());
        if (!chunk.is_object()) return;
        const ordered_json* choices = member(chunk, "choices");
        if (!choices) return;
        if (!choices->is_array()) throw BadLine{};
        if (choices->empty()) return;  // e.g. the closing usage report
        const ordered_json& choice = choices->front();
        if (!choice.is_object()) throw BadLine{};

        std::optional<QString> finishReason;
        if (const auto* reason = member(choice, "finish_reason")) finishReason = QString::fromStdString(textOf(*reason));
        const ordered_json* delta = member(choice, "delta");
        if (delta && !delta->is_object()) throw BadLine{};

        if (delta) {
            if (const auto* content = member(*delta, "content")) {
                const std::string& text = textOf(*content);
                if (!text.empty()) {
                    answerBytes_ += qsizetype(text.size());
                    out.emplace_back(AiTextDelta{QString::fromStdString(text)});
                }
            }
            if (const auto* calls = member(*delta, "tool_calls")) {
                if (!calls->is_array()) throw BadLine{};
                for (const auto& element : *calls) {
                    if (!element.is_object()) throw BadLine{};
                    int index = 0;
                    if (const auto* i = member(element, "index")) {
                        if (!i->is_number_integer()) throw BadLine{};
                        index = i->get<int>();
                    }
                    auto acc = std::find_if(toolCalls_.begin(), toolCalls_.end(),
                                            [&](const auto& a) { return a.index == index; });
                    if (acc == toolCalls_.end()) acc = toolCalls_.insert(toolCalls_.end(), ToolCallAccumulator{.index = index});
                    if (const auto* id = member(element, "id")) acc->id = QString::fromStdString(textOf(*id));
                    if (const auto* function = member(element, "function")) {
                        if (!function->is_object()) throw BadLine{};
                        if (const auto* name = member(*function, "name")) {
                            const std::string& text = textOf(*name);
                            answerBytes_ += qsizetype(text.size());
                            acc->name = QString::fromStdString(text);
                        }
                        if (const auto* args = member(*function, "arguments")) {
                            const std::string& text = textOf(*args);
                            answerBytes_ += qsizetype(text.size());
                            acc->arguments += text;
                        }
                    }
                }
            }
            // A finish reason next to a delta does not end the answer; "[DONE]" or the end of
            // the body does.
        } else if (finishReason && *finishReason != QLatin1String("null")) {
            end(std::move(finishReason), out);
        }
    } catch (const BadLine&) {
    } catch (const ordered_json::exception&) {
    }
}

}  // namespace tidelo
