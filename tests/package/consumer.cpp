// Converts its argument as a document and prints the output, or the error's kind and place.
#include <polyref/polyref.hpp>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        return 2;
    }
    polyref::Converter converter;
    const polyref::Conversion result = polyref::convert(converter, argv[1]);
    if (result.error.failed()) {
        std::printf("error %d at %lld:%lld\n", static_cast<int>(result.error.kind),
                    static_cast<long long>(result.error.line),
                    static_cast<long long>(result.error.column));
        return 1;
    }
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);
    return 0;
}
