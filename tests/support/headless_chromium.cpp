/*
 * Finds a Chromium program, runs it on a local page and picks apart the DOM it prints. A name that
 * ChromiumPath found goes to RunHeadlessChromium, which starts it through RunChild; with
 * --dump-dom the outcome's out is the text for DomText and DomElements. Those two scan characters
 * and build no tree, so they count on markup as a serializer writes it.
 */
#include "tests/support/headless_chromium.h"

#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace kerno::test {

std::string ChromiumPath() {
  const char* path = std::getenv("PATH");
  std::string_view folders = path != nullptr ? path : "";
  std::vector<std::string> candidates;
  while (!folders.empty()) {
    const std::size_t colon = folders.find(':');
    const std::string_view folder = folders.substr(0, colon);
    if (!folder.empty()) {
      candidates.push_back(std::string(folder) + "/chromium");
      candidates.push_back(std::string(folder) + "/chromium-browser");
    }
    // At the last folder colon is npos, and npos + 1 would wrap to 0 and start the same text again
    // without end.
    folders = colon == std::string_view::npos ? std::string_view() : folders.substr(colon + 1);
  }
  candidates.push_back("/usr/bin/chromium");
  for (const std::string& candidate : candidates)
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  return "";
}

ChildOutcome RunHeadlessChromium(const std::string& chromium, const std::string& scratch,
                                 const std::vector<std::string>& what, const std::string& page) {
  // Each run a profile of its own, so that none sees another's.
  static std::atomic<int> profiles{0};
  std::vector<std::string> argv = {
      chromium,
      "--headless",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--user-data-dir=" + scratch + "/profile" + std::to_string(profiles++)};
  if (geteuid() == 0) argv.push_back("--no-sandbox");
  argv.insert(argv.end(), what.begin(), what.end());
  argv.push_back("file://" + page);
  ChildOptions options;
  options.env = {"HOME=" + scratch};
  options.timeout = std::chrono::seconds(180);
  return RunChild(argv, options);
}

// The text a reader sees: the serialized DOM without its tags, references decoded.
std::string DomText(const std::string& dom) {
  std::string text;
  bool inTag = false;
  for (const char c : dom) {
    if (c == '<') inTag = true;
    // Standing between the two checks, this copies neither bracket of a tag but keeps a '>' found
    // outside one.
    if (!inTag) text += c;
    if (c == '>') inTag = false;
  }
  const std::pair<std::string, std::string> references[] = {{"&lt;", "<"},          {"&gt;", ">"},
                                                            {"&quot;", "\""},       {"&#39;", "'"},
                                                            {"&nbsp;", "\xc2\xa0"}, {"&amp;", "&"}};
  std::string decoded;
  // One pass over the text, after the tags are gone, decodes each reference once: "&amp;lt;" gives
  // '&', then "lt;" is copied, which makes "&lt;" and not "<". References not in the table stay as
  // they are.
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    for (const auto& [reference, character] : references) {
      if (text.compare(i, reference.size(), reference) == 0) {
        decoded += character;
        i += reference.size();
        replaced = true;
        break;
      }
    }
    if (!replaced) decoded += text[i++];
  }
  return decoded;
}

// The names of the elements that start tags in the serialized DOM open, in lower case.
std::set<std::string> DomElements(const std::string& dom) {
  std::set<std::string> elements;
  for (std::size_t at = dom.find('<'); at != std::string::npos; at = dom.find('<', at + 1)) {
    std::string name;
    for (std::size_t i = at + 1; i < dom.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(dom[i]);
      // A hyphen counts only after the first character. "</p>" and "<!DOCTYPE" stop here at once
      // with an empty name and add nothing.
      if (!std::isalnum(c) && !(c == '-' && !name.empty())) break;
      name += static_cast<char>(std::tolower(c));
    }
    if (!name.empty() && std::isalpha(static_cast<unsigned char>(name[0]))) elements.insert(name);
  }
  return elements;
}

}  // namespace kerno::test
