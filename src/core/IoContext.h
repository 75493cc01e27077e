#pragma once

#include "SharedState.h"

namespace ks {

// Creates the completion event of ExchangeOverlapped and clears the record's words; closes the
// event when it goes out of scope unless Close() did so already.
class IoContextScope {
  public:
    IoContextScope();
    IoContextScope(const IoContextScope&) = delete;
    IoContextScope& operator=(const IoContextScope&) = delete;
    ~IoContextScope() { Close(); }

    void Close();

  private:
    bool open_ = false;
};

}  // namespace ks
