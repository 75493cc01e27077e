#pragma once

#include "line/Link.h"

namespace ks {

// Creates the link's abort event for the length of a command; releases it when it goes out of
// scope unless Close() did so already.
class AbortEventScope {
  public:
    explicit AbortEventScope(Link& link) : link_(link) { link_.CreateAbortEvent(); }
    AbortEventScope(const AbortEventScope&) = delete;
    AbortEventScope& operator=(const AbortEventScope&) = delete;
    ~AbortEventScope() { Close(); }

    void Close() { link_.ReleaseAbortEvent(); }

  private:
    Link& link_;
};

}  // namespace ks
