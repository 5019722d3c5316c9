// Headless Chromium for the viewer page's test, its benchmark and the
// README's screenshot: the browser on PATH (chromium, chromium-browser or
// google-chrome) or NODELOOM_CHROMIUM, started through playwright-core with
// the network's background traffic off and WebGL in software.
import { accessSync, constants } from "node:fs";
import { delimiter, join } from "node:path";

export function findChromium() {
  if (process.env.NODELOOM_CHROMIUM) return process.env.NODELOOM_CHROMIUM;
  for (const dir of (process.env.PATH || "").split(delimiter)) {
    for (const name of ["chromium", "chromium-browser", "google-chrome"]) {
      try {
        accessSync(join(dir, name), constants.X_OK);
        return join(dir, name);
      } catch {}
    }
  }
  throw new Error("no chromium on PATH; install Debian's chromium or set NODELOOM_CHROMIUM");
}

// Starts the browser with playwright-core's `chromium` launcher.
export function launchChromium(chromium) {
  return chromium.launch({
    executablePath: findChromium(),
    // Chromium's sandbox does not start as root; elsewhere it stays on.
    chromiumSandbox: process.getuid?.() !== 0,
    args: [
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-default-apps", "--no-first-run", "--disable-quic", "--disable-gpu",
      // WebGL without a GPU, in software.
      "--use-angle=swiftshader", "--enable-unsafe-swiftshader",
    ],
  });
}
