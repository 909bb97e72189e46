// Component messages: a numbered message with two parameters that one
// component sends to a control, which may answer it (0 when it does not).
#pragma once

#include <QEvent>
#include <cstdint>

class QObject;

namespace qz {

class ComponentMessage : public QEvent {
public:
    ComponentMessage(std::uint32_t msg, std::uintptr_t wParam, std::intptr_t lParam);

    // The event type every component message travels as.
    static QEvent::Type EventType();

    std::uint32_t Msg() const { return msg_; }
    std::uintptr_t WParam() const { return wParam_; }
    std::intptr_t LParam() const { return lParam_; }
    // The receiver's answer.
    std::intptr_t Result = 0;

private:
    std::uint32_t msg_;
    std::uintptr_t wParam_;
    std::intptr_t lParam_;
};

// Sends the message to `receiver` at once (QCoreApplication::sendEvent) and
// returns its answer; 0 without a receiver.
std::intptr_t SendComponentMessage(QObject* receiver, std::uint32_t msg, std::uintptr_t wParam = 0,
                                   std::intptr_t lParam = 0);

}  // namespace qz
