#include "vt/workbook/style.h"

#include <strings.h>

#include <cctype>

namespace vt::wb {

std::string builtin_number_format(int id) {
  switch (id) {
    case 0: return "General";
    case 1: return "0";
    case 2: return "0.00";
    case 3: return "#,##0";
    case 4: return "#,##0.00";
    case 9: return "0%";
    case 10: return "0.00%";
    case 11: return "0.00E+00";
    case 12: return "# ?/?";
    case 13: return "# \?\?/\?\?";  // escaped: "??/" would read as a trigraph
    case 14: return "mm-dd-yy";
    case 15: return "d-mmm-yy";
    case 16: return "d-mmm";
    case 17: return "mmm-yy";
    case 18: return "h:mm AM/PM";
    case 19: return "h:mm:ss AM/PM";
    case 20: return "h:mm";
    case 21: return "h:mm:ss";
    case 22: return "m/d/yy h:mm";
    case 37: return "#,##0 ;(#,##0)";
    case 38: return "#,##0 ;[Red](#,##0)";
    case 39: return "#,##0.00;(#,##0.00)";
    case 40: return "#,##0.00;[Red](#,##0.00)";
    case 45: return "mm:ss";
    case 46: return "[h]:mm:ss";
    case 47: return "mmss.0";
    case 48: return "##0.0E+0";
    case 49: return "@";
    default: return {};
  }
}

bool is_date_format(const std::string& code) {
  std::size_t i = 0;
  const std::size_t n = code.size();
  while (i < n) {
    char c = code[i];
    if (c == '"') {
      ++i;
      while (i < n && code[i] != '"') ++i;
      ++i;
      continue;
    }
    if (c == '\\' || c == '_' || c == '*') {
      i += 2;
      continue;
    }
    if (c == '[') {
      std::size_t j = code.find(']', i);
      if (j == std::string::npos) return false;
      std::string in = code.substr(i + 1, j - i - 1);
      bool elapsed = !in.empty();
      for (char k : in) {
        char l = char(std::tolower(static_cast<unsigned char>(k)));
        if (l != 'h' && l != 'm' && l != 's') elapsed = false;
      }
      if (elapsed) return true;
      i = j + 1;
      continue;
    }
    char l = char(std::tolower(static_cast<unsigned char>(c)));
    if (l == 'g' && strncasecmp(code.c_str() + i, "general", 7) == 0) {
      i += 7;
      continue;
    }
    if (l == 'd' || l == 'y' || l == 'h' || l == 's' || l == 'm') return true;
    ++i;
  }
  return false;
}

}  // namespace vt::wb
