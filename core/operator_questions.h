// What the transfer asks the operator: the failure question after six
// failed attempts in a row, and the stop question. The window asks with its
// boxes; the text front end answers by policy, never by waiting.
#pragma once

#include "core/transfer_observer.h"

namespace qb {

// The answer to "NO RESPONES FORM LED DISPLAY" after six failures in a row.
enum class FailureAnswer { Abort, Retry, Ignore };

class OperatorQuestions {
public:
    virtual ~OperatorQuestions() = default;

    virtual FailureAnswer AskAfterFailures(const LineEvent& line) = 0;
    // "User abort!": true for OK (the transfer ends), false for Cancel.
    virtual bool ConfirmStop() = 0;
};

}  // namespace qb
