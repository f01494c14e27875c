#pragma once

#include <gio/gio.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace quenzar {

// Whether a host is on the user's own networks (see host_scope_by_name in service_address.hpp).
class HostClassifier {
public:
    using Done = std::function<void(bool own)>;
    virtual ~HostClassifier() = default;
    // Answers later, on the owner's thread, unless the classifier goes first.
    virtual void classify(const std::string& host, Done done) = 0;
};

// A name is decided by what it is where that says enough; otherwise by the addresses the
// resolver gives for it (a DNS lookup on GResolver's own threads, nothing sent to the host):
// own when every one of them is. A name that does not resolve is not.
class ResolverClassifier final : public HostClassifier {
public:
    // `resolver`: the default one when null.
    explicit ResolverClassifier(GResolver* resolver = nullptr);
    ~ResolverClassifier() override;
    ResolverClassifier(const ResolverClassifier&) = delete;
    ResolverClassifier& operator=(const ResolverClassifier&) = delete;

    void classify(const std::string& host, Done done) override;

private:
    struct Lookup;
    GResolver* resolver_;
    GCancellable* cancellable_;
};

}  // namespace quenzar
