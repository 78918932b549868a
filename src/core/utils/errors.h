#pragma once

#include <QString>
#include <exception>
#include <stdexcept>

namespace tidelo {

// A failure whose text is meant for the user as it stands (Chinese), e.g. "城市\"X\"未找到".
class UserFacingError : public std::runtime_error {
public:
    explicit UserFacingError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// A stored or received record that does not have its expected form: undecodable JSON, or a member
// of the wrong type. The record is rejected as a whole.
class FormatError : public std::runtime_error {
public:
    explicit FormatError(const QString& message) : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// The text of any caught exception, for log lines such as "Init error: {error}".
QString describeException(const std::exception_ptr& error);

}  // namespace tidelo
