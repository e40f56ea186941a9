// Runs a Python script under CPython 3.15 (pyodide under Node.js) with the
// host's current directory mounted at the same path, so the script reads and
// writes files there as it would natively. Used by the Unicode table tools.
//   node cpython.mjs PYODIDE_DIR SCRIPT [ARGS...]
import { pathToFileURL } from "node:url";

const [pyodideDir, script, ...args] = process.argv.slice(2);
const { loadPyodide } = await import(pathToFileURL(`${pyodideDir}/pyodide.mjs`).href);
const py = await loadPyodide({
  stdout: (line) => process.stdout.write(line + "\n"),
  stderr: (line) => process.stderr.write(line + "\n"),
});
// The current directory, and any directories named in CPYTHON_MOUNT
// (colon-separated absolute paths), appear at their host paths.
const cwd = process.cwd();
for (const dir of [cwd, ...(process.env.CPYTHON_MOUNT || "").split(":").filter(Boolean)]) {
  py.FS.mkdirTree(dir);
  py.mountNodeFS(dir, dir);
}
py.globals.set("_argv", py.toPy([script, ...args]));
let status = 0;
try {
  status = py.runPython(`
import os, runpy, sys
os.chdir(${JSON.stringify(cwd)})
sys.argv = list(_argv)
del _argv
def _run():
    try:
        runpy.run_path(sys.argv[0], run_name="__main__")
    except SystemExit as e:
        if e.code is None or isinstance(e.code, int):
            return e.code or 0
        print(e.code, file=sys.stderr)
        return 1
    return 0
_run()
`);
} catch (e) {
  process.stderr.write(String(e.message) + "\n");
  status = 1;
}
process.exitCode = status;
