#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace host {

// The platform's assertion handler: logs "*** Assertion failure: <desc> (<file>:<line>)" and
// returns, because its callers go on to fail on their own. HOST_ASSERT_ABORT=1 aborts instead.
void assertionFailure(const char* description, const char* file, int line);

// One line "<t> <event> k=v ... thread=<name>" in the file named by HOST_RECORD (t: host-clock
// seconds since launch, three decimals; values with spaces quoted). Nothing when HOST_RECORD is
// not set. [any]
void record(const std::string& event, const std::vector<std::pair<std::string, std::string>>& fields = {});

// Runs `action` once, on the thread that writes it, for the first record line from now on whose
// text ("<event> k=v ... thread=<name>", without the time) the regular expression finds; also
// when HOST_RECORD is not set. False, with a log line, when the expression does not compile. [any]
bool watchRecord(const std::string& regex, std::function<void()> action);

// The thread a record line names: "main" on the main thread, else the name the thread gave
// itself (a service's thread), else "thread". [any]
void setThreadName(const std::string& name);
std::string threadName();

} // namespace host
