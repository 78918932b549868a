#include "ai/ai_stream_parser.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

#include "models/json_fields.h"

namespace tidelo {

using nlohmann::ordered_json;

namespace {

// How many bytes at the end of `data` are the start of a UTF-8 character still missing bytes.
// Anything malformed is left to the decoder to reject.
qsizetype incompleteTail(const QByteArray& data) {
    const qsizetype size = data.size();
    for (qsizetype k = 1; k <= std::min<qsizetype>(3, size); ++k) {
        const auto byte = static_cast<unsigned char>(data[size - k]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: keep looking for the lead
        int length = 1;
        if (byte >= 0xC2 && byte <= 0xDF) length = 2;
        else if (byte >= 0xE0 && byte <= 0xEF) length = 3;
        else if (byte >= 0xF0 && byte <= 0xF4) length = 4;
        return length > k ? k : 0;
    }
    return 0;
}

// A JSON member that may be absent or null; anything else of the wrong type makes the line bad.
using jsonfield::member;

struct BadLine {};

const std::string& textOf(const ordered_json& value) {
    if (!value.is_string()) throw BadLine{};
    return value.get_ref<const std::string&>();
}

}  // namespace

QString AiStreamParser::decode(const QByteArray& bytes) {
    QByteArray data = pendingBytes_ + bytes;
    const qsizetype tail = incompleteTail(data);
    pendingBytes_ = data.right(tail);
    data.chop(tail);
    // Stateless: every call sees whole characters only, so a lone or malformed byte is an error.
    // ConvertInitialBom: a U+FEFF that happens to start a piece is content, not a marker.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString text = decoder.decode(data);
    if (decoder.hasError()) throw InvalidUtf8Error("Invalid UTF-8 in the response body");
    if (atBodyStart_ && !text.isEmpty()) {
        // A byte-order mark may open the body; it is not part of the first line.
        if (text.front() == QChar(0xFEFF)) text.remove(0, 1);
        atBodyStart_ = false;
    }
    return text;
}

std::vector<AiStreamEvent> AiStreamParser::feed(const QByteArray& bytes) {
    std::vector<AiStreamEvent> out;
    if (ended_) return out;
    const QString decoded = decode(bytes);
    if (!decoded.contains(u'\n')) {
        // Only more of the unfinished line: appended in place, so a long line that arrives a few
        // bytes at a time costs its length once rather than once per piece.
        lineBuffer_ += decoded;
        checkLimit();
        return out;
    }
    const QString text = lineBuffer_ + decoded;
    lineBuffer_.clear();
    const QStringList pieces = text.split(u'\n');
    for (qsizetype i = 0; i < pieces.size() && !ended_; ++i) {
        if (i == pieces.size() - 1 && !text.endsWith(u'\n')) {
            lineBuffer_ = pieces[i];  // unfinished: wait for the rest of the line
            break;
        }
        handleLine(pieces[i], out);
        if (checkLimit()) break;
    }
    checkLimit();
    return out;
}

bool AiStreamParser::checkLimit() {
    if (ended_ || limit_ < 0) return ended_;
    // A line that never ends is held in full, so it counts as well (UTF-16 units: near enough).
    if (answerBytes_ + lineBuffer_.size() <= limit_) return false;
    lineBuffer_.clear();
    toolCalls_.clear();
    overflowed_ = true;
    ended_ = true;
    return true;
}

std::vector<AiStreamEvent> AiStreamParser::finish() {
    std::vector<AiStreamEvent> out;
    if (ended_) return out;
    if (!pendingBytes_.isEmpty()) throw InvalidUtf8Error("Unfinished UTF-8 character at the end of the response body");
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

void AiStreamParser::handleLine(const QString& piece, std::vector<AiStreamEvent>& out) {
    // Only "data: " lines carry anything; blank lines, comments (keep-alives) and event names
    // do not. A "data:" without the space is not ours either.
    const QString line = piece.trimmed();
    if (!line.startsWith(QLatin1String("data: "))) return;
    const QString payload = line.mid(6).trimmed();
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
