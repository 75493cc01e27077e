#pragma once

#include "line/Link.h"

namespace ks {

// Creates the event of the link's ExchangeOverlapped and clears the record's words; closes the
// event when it goes out of scope unless Close() did so already.
class AbortEventScope {
  public:
    explicit AbortEventScope(Link& link);
    AbortEventScope(const AbortEventScope&) = delete;
    AbortEventScope& operator=(const AbortEventScope&) = delete;
    ~AbortEventScope() { Close(); }

    void Close();

  private:
    Link& link_;
    bool open_ = false;
};

}  // namespace ks
