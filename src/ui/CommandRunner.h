#pragma once

#include <QString>
#include <exception>
#include <functional>

class QWidget;

// Ends a command that has already told the user why (or has nothing to
// say); the runner shows nothing more for it.
class CommandAbandoned : public std::exception {
public:
    const char* what() const noexcept override { return "command abandoned"; }
};

// Runs one user command. An error the command does not handle itself is shown
// in a message box with its own text, and the program goes on: this is the
// program's general error report. Returns false when the command failed.
bool runCommand(QWidget* parent, const std::function<void()>& command);

// Runs a command that has its own fixed failure message: any error shows
// `failureMessage` instead of the error's text.
bool runCommandWithMessage(QWidget* parent, const QString& failureMessage,
                           const std::function<void()>& command);

// Tells the user why a command was refused, in a warning box, and ends the
// command (CommandAbandoned, so the runner shows nothing more).
[[noreturn]] void refuseCommand(QWidget* parent, const QString& text);

// Runs `command`, the call of a plain command class. A refusal of type
// `Refused` it throws (a type with a `message`) is told to the user and
// ends the command; anything else passes on to the runner.
template <typename Refused, typename Command>
auto tellingRefusal(QWidget* parent, Command&& command) {
    try {
        return command();
    } catch (const Refused& refused) {
        refuseCommand(parent, refused.message);
    }
}

// Shows the hourglass while it lives, also when the work ends in an error.
class BusyCursor {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};
