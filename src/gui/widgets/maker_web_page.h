#pragma once

// The maker's web page, opened by the product links of the main window.
inline constexpr const char* MakerWebPage = "https://kirvo2.example.org/";
