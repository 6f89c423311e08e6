// Prints the rows of the driver contract (contractrows.h) as JSON, for the
// browser test, which must have a case for every row:
//   [{"name": ..., "what": ...}, ...]
#include "contractrows.h"

#include <cstdio>
#include <initializer_list>

int main()
{
    std::printf("[");
    const char* sep = "";
    // The names are identifiers and the descriptions plain words: nothing
    // to escape (checked here, so that a new row cannot break the JSON).
    for (const contract::Row& r : contract::rows) {
        for (const char* s : {r.name, r.what})
            for (const char* c = s; *c; ++c)
                if (*c == '"' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20)
                    return 1;
        std::printf("%s\n  {\"name\": \"%s\", \"what\": \"%s\"}", sep, r.name, r.what);
        sep = ",";
    }
    std::printf("\n]\n");
}
