// The client's own class LLabelTableCellRenderer, as far as the terminal's scripts use it.
package SJT;

public class LLabelTableCellRenderer extends javax.swing.table.DefaultTableCellRenderer {
    public LLabelTableCellRenderer() {}
    public LLabelTableCellRenderer(Object[] icons) {}
}
