// The Secret Service over the session bus, through libsecret opened at run time: a system
// without the library, without a session bus or without a service on it has no vault, and
// qel needs none of them to start.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dynlib.hpp"
#include "platform/vault.hpp"

namespace qel::platform {

namespace {

// The two structures of the library's C interface that qel reads; the rest stay opaque.
struct GError {
  std::uint32_t domain;
  int code;
  char* message;
};
struct GList {
  void* data;
  GList* next;
  GList* prev;
};

constexpr int kSessionBus = 2;            // G_BUS_TYPE_SESSION
constexpr int kOpenSession = 1 << 1;      // SECRET_SERVICE_OPEN_SESSION
constexpr int kCollectionPlain = 0;       // SECRET_COLLECTION_NONE
constexpr int kSearchAll = 1 << 1;        // SECRET_SEARCH_ALL
constexpr int kSearchLoadSecrets = 1 << 3;  // SECRET_SEARCH_LOAD_SECRETS, never _UNLOCK
constexpr int kCreateReplace = 1 << 1;    // SECRET_ITEM_CREATE_REPLACE
constexpr int kServiceUnknown = 2;        // G_DBUS_ERROR_SERVICE_UNKNOWN
constexpr int kNameHasNoOwner = 3;        // G_DBUS_ERROR_NAME_HAS_NO_OWNER

using StrHash = unsigned (*)(const void*);
using StrEqual = int (*)(const void*, const void*);

struct LibSecret {
  // GLib, GObject and GIO come with libsecret and are found through its handle.
  void* (*hash_table_new)(StrHash, StrEqual);
  StrHash str_hash;
  StrEqual str_equal;
  int (*hash_table_insert)(void*, void*, void*);
  void (*hash_table_unref)(void*);
  void (*list_free)(GList*);
  void (*error_free)(GError*);
  void (*object_unref)(void*);
  void* (*bus_get_sync)(int, void*, GError**);
  void (*connection_set_exit_on_close)(void*, int);
  std::uint32_t (*dbus_error_quark)();
  void* (*service_get_sync)(int, void*, GError**);
  void* (*collection_for_alias_sync)(void*, const char*, int, void*, GError**);
  int (*collection_get_locked)(void*);
  void* (*item_create_sync)(void*, const void*, void*, const char*, void*, int, void*, GError**);
  GList* (*service_search_sync)(void*, const void*, void*, int, void*, GError**);
  int (*item_get_locked)(void*);
  void* (*item_get_secret)(void*);
  void* (*value_new)(const char*, std::ptrdiff_t, const char*);
  const char* (*value_get)(void*, std::size_t*);
  void (*value_unref)(void*);
};

// Null when the library or one of its functions is missing.
const LibSecret* loadLibSecret() {
  static const LibSecret* const loaded = []() -> const LibSecret* {
    auto opened = openLibrary("libsecret-1.so.0");
    if (!opened) return nullptr;
    static LibSecret l{};
    bool ok = true;
    auto bind = [&](auto& fn, const char* name) {
      void* sym = findSymbol(*opened, name);
      if (sym == nullptr) ok = false;
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(sym);
    };
    bind(l.hash_table_new, "g_hash_table_new");
    bind(l.str_hash, "g_str_hash");
    bind(l.str_equal, "g_str_equal");
    bind(l.hash_table_insert, "g_hash_table_insert");
    bind(l.hash_table_unref, "g_hash_table_unref");
    bind(l.list_free, "g_list_free");
    bind(l.error_free, "g_error_free");
    bind(l.object_unref, "g_object_unref");
    bind(l.bus_get_sync, "g_bus_get_sync");
    bind(l.connection_set_exit_on_close, "g_dbus_connection_set_exit_on_close");
    bind(l.dbus_error_quark, "g_dbus_error_quark");
    bind(l.service_get_sync, "secret_service_get_sync");
    bind(l.collection_for_alias_sync, "secret_collection_for_alias_sync");
    bind(l.collection_get_locked, "secret_collection_get_locked");
    bind(l.item_create_sync, "secret_item_create_sync");
    bind(l.service_search_sync, "secret_service_search_sync");
    bind(l.item_get_locked, "secret_item_get_locked");
    bind(l.item_get_secret, "secret_item_get_secret");
    bind(l.value_new, "secret_value_new");
    bind(l.value_get, "secret_value_get");
    bind(l.value_unref, "secret_value_unref");
    return ok ? &l : nullptr;
  }();
  return loaded;
}

class SecretService final : public Vault {
 public:
  SecretService(const LibSecret& l, void* bus, void* service) : l_(l), bus_(bus), service_(service) {}
  ~SecretService() override {
    l_.object_unref(service_);
    l_.object_unref(bus_);
  }
  SecretService(const SecretService&) = delete;
  SecretService& operator=(const SecretService&) = delete;

  Result<std::optional<std::string>> read(std::string_view url) override {
    Attributes attrs(l_, url);
    GError* e = nullptr;
    GList* items = l_.service_search_sync(service_, nullptr, attrs.table, kSearchAll | kSearchLoadSecrets,
                                          nullptr, &e);
    if (e != nullptr) return fail(take(e));
    std::optional<std::string> token;
    bool locked = false;
    for (GList* it = items; it != nullptr; it = it->next) {
      if (!token) {
        if (l_.item_get_locked(it->data) != 0) {
          locked = true;
        } else if (void* value = l_.item_get_secret(it->data)) {
          std::size_t n = 0;
          const char* p = l_.value_get(value, &n);
          token.emplace(p, n);
          l_.value_unref(value);
        }
      }
      l_.object_unref(it->data);
    }
    l_.list_free(items);
    // An entry that cannot be read is not the same as none: the user would log in again.
    if (!token && locked) return fail(newError("it is locked"));
    return token;
  }

  Result<void> store(std::string_view url, std::string_view token) override {
    GError* e = nullptr;
    void* collection = l_.collection_for_alias_sync(service_, "default", kCollectionPlain, nullptr, &e);
    if (e != nullptr) return fail(take(e));
    if (collection == nullptr) return fail(newError("it has no default collection"));
    // Unlocking would ask the user in a window of the desktop's: a command line cannot wait
    // for that.
    if (l_.collection_get_locked(collection) != 0) {
      l_.object_unref(collection);
      return fail(newError("it is locked"));
    }
    Attributes attrs(l_, url);
    const std::string label = fmt::format("qel token for {}", url);
    void* value = l_.value_new(token.data(), static_cast<std::ptrdiff_t>(token.size()), "text/plain");
    void* item = l_.item_create_sync(collection, nullptr, attrs.table, label.c_str(), value,
                                     kCreateReplace, nullptr, &e);
    l_.value_unref(value);
    l_.object_unref(collection);
    if (item != nullptr) l_.object_unref(item);
    if (e != nullptr) return fail(take(e));
    return {};
  }

 private:
  // What names qel's entry for a URL: the application and the URL.
  struct Attributes {
    Attributes(const LibSecret& l, std::string_view url) : lib(l), value(url) {
      table = lib.hash_table_new(lib.str_hash, lib.str_equal);
      lib.hash_table_insert(table, const_cast<char*>("application"), const_cast<char*>("qel"));
      lib.hash_table_insert(table, const_cast<char*>("url"), value.data());
    }
    ~Attributes() { lib.hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;
    const LibSecret& lib;
    std::string value;  // the table holds its address
    void* table;
  };

  ErrorPtr take(GError* e) const {
    ErrorPtr err = newError(e->message != nullptr ? e->message : "unknown error");
    l_.error_free(e);
    return err;
  }

  const LibSecret& l_;
  void* bus_;
  void* service_;
};

}  // namespace

Result<std::unique_ptr<Vault>> openVault() {
  const LibSecret* l = loadLibSecret();
  if (l == nullptr) return nullptr;
  GError* e = nullptr;
  void* bus = l->bus_get_sync(kSessionBus, nullptr, &e);
  if (bus == nullptr) {
    if (e != nullptr) l->error_free(e);
    return nullptr;
  }
  // The connection would otherwise end the whole process when the bus goes away.
  l->connection_set_exit_on_close(bus, 0);
  void* service = l->service_get_sync(kOpenSession, nullptr, &e);
  if (service == nullptr) {
    const bool absent = e == nullptr || (e->domain == l->dbus_error_quark() &&
                                         (e->code == kServiceUnknown || e->code == kNameHasNoOwner));
    ErrorPtr err = absent ? nullptr : newError(e->message != nullptr ? e->message : "unknown error");
    if (e != nullptr) l->error_free(e);
    l->object_unref(bus);
    if (absent) return nullptr;
    return fail(err);
  }
  return std::make_unique<SecretService>(*l, bus, service);
}

}  // namespace qel::platform
