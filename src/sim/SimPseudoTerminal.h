#pragma once

#include <cstdint>
#include <string>

namespace ks::sim {

// A fresh pseudo-terminal in raw mode. The slave side stays open here too, so the master side
// never sees a hang-up however often a program opens and closes the slave.
class PseudoTerminal {
  public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // False (and nothing left open) when the system gives no terminal.
    bool Open(std::int32_t baud);
    void Close();

    bool IsOpen() const { return master_ >= 0; }
    int MasterFd() const { return master_; }
    const std::string& SlavePath() const { return slavePath_; }

  private:
    int master_ = -1;
    int slaveKeeper_ = -1;
    std::string slavePath_;
};

}  // namespace ks::sim
