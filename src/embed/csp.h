#pragma once

// A content security policy as an ordered list of directives, so that the
// served header keeps the directive and source order of the configuration.

#include <string>
#include <string_view>
#include <vector>

namespace kiosk::embed {

struct CspDirective {
  std::string name;
  std::vector<std::string> sources;
};

class Csp {
 public:
  Csp() = default;
  explicit Csp(std::vector<CspDirective> directives) : directives_(std::move(directives)) {}

  const std::vector<CspDirective>& directives() const { return directives_; }
  const CspDirective* find(std::string_view name) const;

  // Adds sources to a directive (created at the end when absent), putting
  // "'self'" first when the directive lacks it, so that adding a nonce or a
  // digest never takes away the page's own files.
  void add_sources(std::string_view directive, const std::vector<std::string>& sources);

  // "name src src; name src; …"
  std::string to_string() const;

 private:
  std::vector<CspDirective> directives_;
};

}  // namespace kiosk::embed
