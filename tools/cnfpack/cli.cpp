/*
 * Turns an argument list into one command and an exit status. run parses the arguments, picks the
 * command and turns anything thrown below it into a line on err and status 1; a refused container
 * is the exception, which open_command reports on out and returns as 2. The pack and open commands
 * check their arguments with need, then load keys, then handle the data. Their output file is
 * written only after all earlier steps have succeeded, so a failed run leaves an existing one
 * alone.
 */
#include "cli.h"

#include <filesystem>

#include "base64.h"
#include "cng_blob.h"
#include "container.h"
#include "file_io.h"
#include "files.h"
#include "pack.h"
#include "unwrap.h"

namespace cnfpack {

namespace {

constexpr const char* usage =
    "usage: cnfpack keygen FOLDER [--force]\n"
    "       cnfpack pack --unwrap-key unwrap_public.blob --signer-key signer_private.blob INI OUT\n"
    "       cnfpack verify --unwrap-key unwrap_private.b64 --signer-key signer_public.blob CONTAINER\n"
    "       cnfpack unpack --unwrap-key unwrap_private.b64 --signer-key signer_public.blob CONTAINER OUT|-\n";

// Room enough for the largest expected key: an RSA-2048 full private blob with a 3-byte exponent
// takes 24 + 3 + 256 + 5 * 128 + 256 = 1179 bytes, or 1572 as Base64. A large file named by
// mistake is refused before it is read.
constexpr uint64_t max_key_file = 8192;

// Not derived from std::exception, so run needs a separate handler for it.
struct bad_input {
    std::string message;
};

// An empty key path means that the option was not given; need relies on this. Only keygen reads
// force, though parse accepts it with every command.
struct arguments {
    std::string command, unwrap_key, signer_key;
    bool force = false;
    std::vector<std::string> positional;
};

// The first word is the command; options and files may follow in any order, and a repeated key
// option keeps its last value. For "unpack --unwrap-key k c -", the option consumes k through ++i,
// and c and "-" become the two positional arguments. A lone "-" has size 1 and so is not taken for
// an option.
arguments parse(const std::vector<std::string>& args) {
    arguments a;
    if (args.empty()) {
        throw bad_input{"no command given"};
    }
    a.command = args[0];
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--unwrap-key" || arg == "--signer-key") {
            // The word after the option is taken as its file even if it starts with a dash; only a
            // missing word is an error.
            if (i + 1 >= args.size()) {
                throw bad_input{arg + " needs a file"};
            }
            (arg == "--unwrap-key" ? a.unwrap_key : a.signer_key) = args[++i];
        } else if (arg == "--force") {
            a.force = true;
        } else if (arg.size() > 1 && arg[0] == '-' && arg != "-") {
            throw bad_input{"unknown option " + arg};
        } else {
            a.positional.push_back(arg);
        }
    }
    return a;
}

// The count must match exactly, which lets the commands index positional without further checks.
void need(const arguments& a, size_t positional, bool keys) {
    if (a.positional.size() != positional) {
        throw bad_input{a.command + " takes " + std::to_string(positional) + " file argument(s)"};
    }
    if (keys && (a.unwrap_key.empty() || a.signer_key.empty())) {
        throw bad_input{a.command + " needs --unwrap-key and --signer-key"};
    }
}

std::string read_or_throw(const std::string& path, uint64_t max_size) {
    std::string bytes, error;
    if (!read_file(path, max_size, bytes, error)) {
        throw bad_input{error};
    }
    return bytes;
}

void write_or_throw(const std::string& path, const std::string& bytes, bool secret) {
    std::string error;
    if (!write_file_whole(path, bytes, secret, error)) {
        throw bad_input{error};
    }
}

// A key file holds a CNG blob, raw or as Base64 text.
std::string key_blob(const std::string& file_bytes) {
    // Both CNG blob types begin with these letters. compare clamps to the string's length, so an
    // empty or shorter file is just a mismatch.
    if (file_bytes.compare(0, 3, "RSA") == 0) {
        return file_bytes;
    }
    const std::string decoded = config::base64_decode(file_bytes);
    // Content that is neither form goes back unchanged, and load_key then rejects it with a
    // message that names the path.
    return decoded.compare(0, 3, "RSA") == 0 ? decoded : file_bytes;
}

enum class key_kind { public_key, private_key };

// Loads a key of exactly the wanted kind, or throws. blob_out receives the raw blob even when the
// file held Base64.
config::rsa_key_parts load_key(const std::string& path, key_kind want, std::string* blob_out = nullptr) {
    const std::string blob = key_blob(read_or_throw(path, max_key_file));
    config::rsa_key_parts key;
    // Both kinds are tried whatever the caller wants, so that swapped key files get a message
    // about the wrong type and not one about an unreadable blob.
    const bool is_public = config::parse_public_blob(blob, key);
    const bool is_private = !is_public && config::parse_full_private_blob(blob, key);
    if (!is_public && !is_private) {
        throw bad_input{path + ": not an RSA key blob (RSAPUBLICBLOB or RSAFULLPRIVATEBLOB)"};
    }
    if (want == key_kind::public_key && !is_public) {
        throw bad_input{path + ": wrong key type: a private key blob where the public key is expected"};
    }
    if (want == key_kind::private_key && !is_private) {
        throw bad_input{path + ": wrong key type: a public key blob where the private key is expected"};
    }
    // 256 bytes with the top bit set means a modulus of exactly 256 * 8 = 2048 bits; the length
    // alone would also admit a shorter number with leading zero bits.
    if (key.n.size() != 256 || (static_cast<uint8_t>(key.n[0]) & 0x80) == 0) {
        throw bad_input{path + ": wrong key size: the container needs RSA-2048 keys"};
    }
    if (blob_out != nullptr) {
        *blob_out = blob;
    }
    return key;
}

int keygen(const arguments& a, std::ostream& out) {
    need(a, 1, false);
    const std::string folder = a.positional[0];
    const std::string names[] = {"unwrap_private.b64", "unwrap_public.blob",  "unwrap_private.pem",
                                 "unwrap_public.pem",  "signer_private.blob", "signer_public.blob",
                                 "signer_private.pem", "signer_public.pem"};
    // All eight names are checked before anything is generated or written, so one existing file
    // stops the command with the folder unchanged.
    for (const auto& name : names) {
        if (!a.force && path_exists(folder + "/" + name)) {
            throw bad_input{folder + "/" + name + " exists; keys are never replaced without --force"};
        }
    }
    // A failure here needs no report of its own: without the folder, the first write below fails
    // and names its path.
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(util::utf8_to_wide(folder)), ignored);
    config::rsa_key_parts unwrap, signer;
    std::string error;
    // Both pairs exist before the first file is written, so a failed generation leaves no half set
    // of keys.
    if (!make_key_pair(unwrap, error) || !make_key_pair(signer, error)) {
        throw bad_input{error};
    }
    const auto path = [&](const char* name) { return folder + "/" + name; };
    // Each private form is written with secret set to true, each public form with false. A new
    // output file must also be added to names above, or it would be replaced without --force.
    write_or_throw(path("unwrap_private.b64"), config::base64_encode(config::make_full_private_blob(unwrap)) + "\n",
                   true);
    write_or_throw(path("unwrap_public.blob"), config::make_public_blob(unwrap), false);
    write_or_throw(path("unwrap_private.pem"), config::pem(config::pkcs1_private_der(unwrap), "RSA PRIVATE KEY"), true);
    write_or_throw(path("unwrap_public.pem"), config::pem(config::pkcs1_public_der(unwrap), "RSA PUBLIC KEY"), false);
    write_or_throw(path("signer_private.blob"), config::make_full_private_blob(signer), true);
    write_or_throw(path("signer_public.blob"), config::make_public_blob(signer), false);
    write_or_throw(path("signer_private.pem"), config::pem(config::pkcs1_private_der(signer), "RSA PRIVATE KEY"), true);
    write_or_throw(path("signer_public.pem"), config::pem(config::pkcs1_public_der(signer), "RSA PUBLIC KEY"), false);
    out << "keys written to " << folder << "\n";
    return 0;
}

// Packing takes the public half of the unwrap pair and the private half of the signer pair;
// open_command takes the opposite halves.
int pack_command(const arguments& a, std::ostream& out) {
    need(a, 2, true);
    const config::rsa_key_parts unwrap = load_key(a.unwrap_key, key_kind::public_key);
    const config::rsa_key_parts signer = load_key(a.signer_key, key_kind::private_key);
    const std::string ini = read_or_throw(a.positional[0], config::container::max_payload);
    std::string container, error;
    if (!pack(ini, unwrap, signer, container, error)) {
        throw bad_input{error};
    }
    write_or_throw(a.positional[1], container, false);
    out << "packed " << ini.size() << " bytes into " << a.positional[1] << "\n";
    return 0;
}

// Serves verify and unpack through the same unwrap_config call, so both accept the same
// containers; they differ only in what happens to the INI text afterwards.
int open_command(const arguments& a, std::ostream& out, bool unpack) {
    need(a, unpack ? 2 : 1, true);
    std::string unwrap_blob;
    // The parsed key is dropped: the call is made for its checks of kind and size and for the raw
    // blob, which is encoded again below so that raw and Base64 key files work alike.
    load_key(a.unwrap_key, key_kind::private_key, &unwrap_blob);
    if (!path_exists(a.signer_key)) {
        throw bad_input{"cannot open " + a.signer_key};
    }
    std::string ini;
    const uint32_t result = config::unwrap_config(util::utf8_to_wide(a.positional[0]), util::utf8_to_wide(a.signer_key),
                                                  config::base64_encode(unwrap_blob), ini);
    // Returned and not thrown, because a refusal has its own exit status and its result code
    // belongs on out.
    if (result != config::unwrap_ok) {
        out << "result " << result << ": " << config::unwrap_result_text(result) << "\n";
        return 2;
    }
    if (!unpack) {
        out << "result 0: " << config::unwrap_result_text(0) << ", " << ini.size() << " bytes of INI text\n";
    } else if (a.positional[1] == "-") {
        // No status line is added here, so a successful unpack to "-" puts nothing but the INI
        // bytes on out.
        out << ini;
    } else {
        write_or_throw(a.positional[1], ini, false);
    }
    return 0;
}

}  // namespace

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const arguments a = parse(args);
        if (a.command == "keygen") {
            return keygen(a, out);
        }
        if (a.command == "pack") {
            return pack_command(a, out);
        }
        if (a.command == "verify" || a.command == "unpack") {
            return open_command(a, out, a.command == "unpack");
        }
        if (a.command == "help" || a.command == "--help") {
            out << usage;
            return 0;
        }
        throw bad_input{"unknown command " + a.command};
    } catch (const bad_input& e) {
        err << "cnfpack: " << e.message << "\n";
        // The full usage text appears only when no argument was given; other mistakes get just
        // their one line.
        if (args.empty()) {
            err << usage;
        }
        return 1;
    } catch (const std::exception& e) {
        err << "cnfpack: " << e.what() << "\n";
        return 1;
    }
}

}  // namespace cnfpack
