#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "HexBytes.h"

namespace ks::test {

// The master side of a fresh pseudo-terminal, in raw mode; the program under test opens the
// slave side as its serial port.
class PtyMaster {
  public:
    PtyMaster();
    ~PtyMaster();
    PtyMaster(const PtyMaster&) = delete;
    PtyMaster& operator=(const PtyMaster&) = delete;

    const std::string& SlavePath() const { return slavePath_; }
    int Fd() const { return master_; }

    // Points COMn in the ports folder at the slave; removed again with the object.
    void LinkAs(int comNumber);

    void Write(const std::vector<std::uint8_t>& bytes) const;
    // Writes a reply to a request of `heard` bytes just read, once the request and the reply
    // could have crossed a line at `baud`: a master takes a sooner one for an earlier request's.
    void WriteReply(std::size_t heard, const std::vector<std::uint8_t>& reply,
                    std::int32_t baud) const;
    // Closes the master side, as a line whose far end has gone away.
    void HangUp();
    // Reads what arrives until `count` bytes are in or `timeout` passes.
    std::vector<std::uint8_t> Read(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    int master_ = -1;
    int slaveKeeper_ = -1;  // keeps the line up while the program under test closes its side
    std::string slavePath_;
    std::string link_;
};

// Number of file descriptors this process has open.
int OpenDescriptorCount();

}  // namespace ks::test
