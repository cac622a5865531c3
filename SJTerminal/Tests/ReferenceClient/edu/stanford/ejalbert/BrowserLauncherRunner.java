// The runner that opens a page on a thread of its own (BrowserLauncher2), as far as the terminal's
// scripts use it (they pass no error handler).
package edu.stanford.ejalbert;

public class BrowserLauncherRunner implements Runnable {
    private final BrowserLauncher launcher;
    private final String browser;
    private final String url;

    public BrowserLauncherRunner(BrowserLauncher launcher, String browser, String url,
            Object errorHandler) {
        this.launcher = launcher;
        this.browser = browser;
        this.url = url;
    }

    public void run() {
        launcher.openURLinBrowser(browser, url);
    }
}
