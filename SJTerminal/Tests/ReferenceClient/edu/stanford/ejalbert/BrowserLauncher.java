// The browser launcher of the stand-alone client's BrowserLauncher2 library, as far as the
// terminal's scripts use it (they pass no logger).
package edu.stanford.ejalbert;

public class BrowserLauncher {
    public BrowserLauncher(Object logger) {}

    public void openURLinBrowser(String browser, String url) {}
}
