// Made by instance_registers.cmake from peripheral_instances.def: each
// instance's registers at its base plus the kind's offset, for efr32mg12p.hpp
// to include after the kinds' offsets. Edit the tables, not this file.
// NOLINTBEGIN(cppcoreguidelines-macro-usage)
#define EFR32_INSTANCE_REGISTER(kind, name)                                                                  \
    inline constexpr uint32_t EFR32_PASTE(EFR32_THIS, _##name) =                                             \
        EFR32_PASTE(EFR32_THIS, _BASE) + kind##_##name;

// EFR32_THIS is expanded where a table row is, not here, so it must be set before the include. A
// row IF of kind USART then becomes USART0_IF = USART0_BASE + USART_IF.
#define EFR32_THIS USART0
// The row's offset, reset and access are dropped: the address adds the kind's offset constant,
// which must already be declared.
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
// An alias gets an address constant of its own; which register it acts on is not kept here.
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "usart_registers.def"
#undef EFR32_THIS

#define EFR32_THIS USART1
// Needed again for each instance, because a table undefines its row macros at its end.
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "usart_registers.def"
#undef EFR32_THIS

#define EFR32_THIS USART2
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "usart_registers.def"
#undef EFR32_THIS

#define EFR32_THIS USART3
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "usart_registers.def"
#undef EFR32_THIS

#define EFR32_THIS TIMER0
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "timer_registers.def"
#undef EFR32_THIS

#define EFR32_THIS TIMER1
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "timer_registers.def"
#undef EFR32_THIS

#define EFR32_THIS WTIMER0
// The reference program reads WTIMER rows under kind TIMER, so it expects WTIMER0_CNT at
// WTIMER0_BASE plus the TIMER table's CNT offset.
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "wtimer_registers.def"
#undef EFR32_THIS

// A wrong name here would paste another instance's base; the reference program exits with 1 when
// an address differs from its tables' base plus offset.
#define EFR32_THIS WTIMER1
#define EFR32_REGISTER(kind, name, offset, reset, access) EFR32_INSTANCE_REGISTER(kind, name)
#define EFR32_ALIAS(kind, name, offset, access, target) EFR32_INSTANCE_REGISTER(kind, name)
#include "wtimer_registers.def"
#undef EFR32_THIS

#undef EFR32_INSTANCE_REGISTER
// NOLINTEND(cppcoreguidelines-macro-usage)
