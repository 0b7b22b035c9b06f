#pragma once

// The opened, verified repository: its validated catalog and the handle of
// every later download from it.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "catalog/catalog.hpp"
#include "core/error.hpp"

namespace zode {

// The repository of the built-in trusted source; downloads from it are reported
// to the feedback service.
inline constexpr std::string_view DEFAULT_REPOSITORY_URL = "https://mods.trv-zode.org/tuf/";

class TufRepository;  // the verified signed target list and the means of opening targets
class HttpClient;     // the one HTTPS client of the refresh and of every later download

inline constexpr std::size_t kMinTrustedRootBytes = 100;
inline constexpr std::size_t kMaxTrustedRootBytes = 131'072;
inline constexpr std::uint64_t kMaxIconBytes = 20'480;

// A plain record; copies share the client and the verified list. Downloads
// run on the calling thread, each bounded by its own deadline.
struct SignedRepository {
    Catalog catalog;
    std::shared_ptr<const TufRepository> tuf_repository;
    std::string repository_url;  // normalised, path ending in "/"
    std::shared_ptr<HttpClient> http_client;
    bool is_default_repository = false;
    bool allow_local = false;
};

// Whether an address given on the command line may name a local folder.
bool allows_local_repository(std::string_view repository_url);

// The address as the refresh uses it: checked (scheme, no credentials, query
// or fragment) and in the URL standard's serialised form with its path ending
// in "/". Its text names the cache folder and tells the default repository.
Result<std::string> normalised_repository_url(std::string_view repository_url, bool allow_local);

// Loads and verifies the repository's metadata against the trusted root,
// downloads and checks the catalog and every package, icon and application
// release it names. Blocks the calling thread. Only one instance refreshes the
// same repository at a time; a second one fails at once.
Result<SignedRepository> refresh_catalog(std::string_view repository_url, std::string_view trusted_root,
                                         const std::filesystem::path& cache_dir, bool allow_local);

// A certificate authority (PEM) that later refreshes in this process trust in
// place of the system's store. Only tests call it, for their loopback server.
void trust_certificate_authority_for_tests(std::string pem);
// What later refreshes measure their time-outs, and those of every download
// from them, against; empty for the system's steady clock. Only tests call it.
void use_clock_for_tests(std::function<std::chrono::steady_clock::time_point()> clock);

// Now, on the clock of the repository's client.
std::chrono::steady_clock::time_point repository_now(const SignedRepository& repo);

}  // namespace zode
