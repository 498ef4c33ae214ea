#pragma once

// The prefix that the CRM stages put before the message of a failure they catch.
inline constexpr char16_t ImportFailedPrefix[] = u"Import zakończony niepowodzeniem. Komunikat: ";
