// The test HTTPS server as a process of its own, for scripts.
#include <cstdio>
#include <iostream>
#include <string>

#include "core/path_text.hpp"
#include "helper/registry.hpp"
#include "support/https_server.hpp"

// serve_https FOLDER: serves the files of FOLDER below "/" on a loopback port,
// prints "PORT CA_FILE" and serves until its standard input ends.
ZODE_HELPER(serve_https) {
    zode::test::HttpsServer server;
    server.serve_directory("/", zode::path_from_utf8(args.at(0)));
    std::printf("%u %s\n", static_cast<unsigned>(server.port()), zode::path_to_utf8(server.ca_file()).c_str());
    std::fflush(stdout);
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}
