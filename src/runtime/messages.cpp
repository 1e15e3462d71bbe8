// Placeholder: replaced by the implementation of the messages.
#include "runtime/messages.hpp"
#include <cstdlib>
namespace runtime {
const MessageEntry* FindMessage(ErrorNumber) { std::abort(); }
void IssueMessage(ErrorNumber, std::initializer_list<MessageArg>) { std::abort(); }
void ReportIoError(ErrorNumber, recio::Unit&) { std::abort(); }
}
