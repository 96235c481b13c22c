// Must not link with the minimal start-up: globals as a first program writes
// them, with an initial value, zeroed, and an object with a constructor.
#include "terminal.hpp"

// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables): the faults under test
int g_mode = 3;
unsigned g_counter;

class Led {
public:
    explicit Led(uint32_t pin) : pin_(pin) { WriteDec(pin_); }
    [[nodiscard]] uint32_t pin() const { return pin_; }

private:
    uint32_t pin_;
};
Led g_led(4);
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

int main()
{
    for (;;) {
        WriteInt(g_mode++);
        WriteDec(g_counter++ + g_led.pin());
    }
}
