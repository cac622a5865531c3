// The client's own class LTreeCellRenderer, as far as the terminal's scripts use it.
package SJT;

public class LTreeCellRenderer extends javax.swing.tree.DefaultTreeCellRenderer {
    public LTreeCellRenderer() {}
}
