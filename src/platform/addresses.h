// The maker's addresses, in one place (reserved example addresses).
#pragma once

inline constexpr const char* kHomePageAddress = "https://velumark.example.org/";
inline constexpr const char* kQueryRulesAddress = "https://velumark.example.org/help/search.html";
inline constexpr const char* kFeedbackAddress = "mailto:feedback@velumark.example.org";
