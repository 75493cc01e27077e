#pragma once

#include "Link.h"

namespace ks {

// Creates the event of the link's ExchangeOverlapped and clears the record's words; closes the
// event when it goes out of scope unless Close() did so already.
class IoContextScope {
  public:
    explicit IoContextScope(Link& link);
    IoContextScope(const IoContextScope&) = delete;
    IoContextScope& operator=(const IoContextScope&) = delete;
    ~IoContextScope() { Close(); }

    void Close();

  private:
    Link& link_;
    bool open_ = false;
};

}  // namespace ks
