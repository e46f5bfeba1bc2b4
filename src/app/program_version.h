// The program's version: in --version and in every checkpoint, whose
// layout and meaning a later version may change.
#pragma once

inline constexpr char kProgramVersion[] = "1.0";
