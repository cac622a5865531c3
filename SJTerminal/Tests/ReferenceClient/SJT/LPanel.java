// The client's own class LPanel, as far as the terminal's scripts use it.
package SJT;

public class LPanel extends javax.swing.JPanel {
    public LPanel() {}
    public LPanel(boolean doubleBuffered) { super(doubleBuffered); }
    public LPanel(java.awt.LayoutManager layout) { super(layout); }
    public LPanel(java.awt.LayoutManager layout, boolean doubleBuffered) {
        super(layout, doubleBuffered);
    }
}
