// Builds dist/, the folder the program embeds: the static files of public/ and
// the page's modules of src/, as they are.
import { cpSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const dist = join(root, "dist");
rmSync(dist, { recursive: true, force: true });
mkdirSync(dist, { recursive: true });
cpSync(join(root, "public"), dist, { recursive: true });
cpSync(join(root, "src"), dist, { recursive: true });
console.log(`built ${dist}`);
