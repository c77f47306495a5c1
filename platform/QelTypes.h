// Basic value types shared by every component.
//
// Text is UTF-16 throughout (String); 8-bit text in the system code page,
// which is UTF-8 on this platform, is AnsiString. TDateTime counts days since
// 1899-12-30 00:00 with the time of day as the fraction.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qel {

using Char = char16_t;
using String = std::u16string;
using StringView = std::u16string_view;
using AnsiString = std::string;
using TDateTime = double;

class TObject;

// Events are callbacks bound to an object; the sender comes first and an
// unassigned (empty) event is skipped by the raiser.
using TNotifyEvent = std::function<void(TObject* Sender)>;

template <class Event, class... Args>
inline void Raise(const Event& e, Args&&... args) {
  if (e) e(std::forward<Args>(args)...);
}

}  // namespace qel
