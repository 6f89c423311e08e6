// Prints the input steps every driver plays (inputsteps.h) as JSON, for the
// browser test, which turns each script line into the browser's own input:
//   {"input": [{"what": ..., "ms": ..., "script": [...]}, ...], "sketch": [...]}
#include "inputsteps.h"

#include <cstdio>
#include <string>

namespace {

// A JSON string: quotes, backslashes and control characters escaped; the
// UTF-8 of the rest passes as it is.
std::string quoted(const std::string& s)
{
    std::string q = "\"";
    for (const char c : s) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            q += '\\';
            q += c;
        } else if (u < 0x20) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            q += esc;
        } else {
            q += c;
        }
    }
    return q + "\"";
}

std::string steps(const std::vector<InputStep>& list)
{
    std::string j = "[";
    for (std::size_t i = 0; i < list.size(); ++i) {
        const InputStep& st = list[i];
        j += i ? ",\n  " : "\n  ";
        j += "{\"what\": " + quoted(st.what) + ", \"ms\": " + std::to_string(st.ms) + ", \"script\": [";
        for (std::size_t k = 0; k < st.script.size(); ++k)
            j.append(k ? ", " : "").append(quoted(st.script[k]));
        j += "]}";
    }
    return j + "]";
}

} // namespace

int main()
{
    const std::string j = "{\"input\": " + steps(inputSteps) + ",\n\"sketch\": " + steps(sketchSteps) + "}\n";
    std::fputs(j.c_str(), stdout);
    return 0;
}
