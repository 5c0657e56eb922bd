// Builds dist/ (or the folder given with --outDir), the folder the program
// embeds: the static files of public/ and the page's modules of src/, as they are.
import { cpSync, mkdirSync, rmSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const at = process.argv.indexOf("--outDir");
const dist = at > 0 && process.argv[at + 1] ? resolve(process.argv[at + 1]) : join(root, "dist");
rmSync(dist, { recursive: true, force: true });
mkdirSync(dist, { recursive: true });
cpSync(join(root, "public"), dist, { recursive: true });
cpSync(join(root, "src"), dist, { recursive: true });
console.log(`built ${dist}`);
