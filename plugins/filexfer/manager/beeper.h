// The warning beep of a refused action, behind an interface that tests observe.
#pragma once

namespace ftx {

class Beeper {
  public:
    virtual ~Beeper() = default;
    virtual void Beep();  // QApplication::beep
};

}  // namespace ftx
