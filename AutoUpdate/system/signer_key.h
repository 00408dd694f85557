// The maker's signer public key, built into the program as raw-data resource 301.
#pragma once

// Start-up step: makes the program's folder the current directory and writes the key
// resource there as "signer_public.blob", replacing any file of that name. True on success.
// The file is for other programs of the product; the installer's own signature check uses
// the resource itself (config::builtin_signer_key), never the file, which anyone who can
// write to the program's folder could replace.
bool ExtractSignerKey();
