// SPDX-License-Identifier: MIT
// What every step of the fuzzer runs under: the step being run, the report
// of a difference between component and model, and the injected failure of
// one allocation request.
#ifndef CUSTOMPROPERTIES_FUZZ_HARNESS_H
#define CUSTOMPROPERTIES_FUZZ_HARNESS_H

namespace fuzz {

/// The step being run (from 0) and its operation's name, for reports.
inline int g_step = 0;
inline const char* g_op = "start";
/// Whether an injected failure fired during the step.
inline bool g_failedInStep = false;
/// Requests still to pass before the injected failure; -1 when none pending.
inline long g_pending = -1;

/// Prints which check of the fuzzer failed at which step, and aborts.
[[noreturn]] void Mismatch(const char* file, int line, const char* condition, const char* detail);

#define FUZZ_CHECK(condition, detail)                                             \
  do {                                                                            \
    if (!(condition)) ::fuzz::Mismatch(__FILE__, __LINE__, #condition, (detail)); \
  } while (0)

/// Arms the pending failure for one component call. Done() disarms it and
/// tells whether it fired inside the call; the requests made before it fired
/// count down the pending one.
class Armed {
public:
    Armed();
    bool Done();

private:
    unsigned long before_;
};

}  // namespace fuzz

#endif  // CUSTOMPROPERTIES_FUZZ_HARNESS_H
