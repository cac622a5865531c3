// The client's own class LTitledSeparator, as far as the terminal's scripts use it.
package SJT;

public class LTitledSeparator extends javax.swing.JPanel {
    public LTitledSeparator() {}
    public LTitledSeparator(String title) {}
}
