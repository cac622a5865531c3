// The client's own class LTreeCellRenderer, as far as the terminal's scripts use it: a node of the
// client's own class shows its own icons (the object's state) and tool tip.
package SJT;

public class LTreeCellRenderer extends javax.swing.tree.DefaultTreeCellRenderer {
    public LTreeCellRenderer() {}

    @Override
    public java.awt.Component getTreeCellRendererComponent(javax.swing.JTree tree, Object value,
            boolean selected, boolean expanded, boolean leaf, int row, boolean focus) {
        super.getTreeCellRendererComponent(tree, value, selected, expanded, leaf, row, focus);
        if (value instanceof LMutableTreeNode) {
            LMutableTreeNode node = (LMutableTreeNode) value;
            javax.swing.Icon icon = leaf ? node.leafIcon : expanded ? node.openIcon : node.closedIcon;
            if (icon != null)
                setIcon(icon);
            setToolTipText(node.toolTip);
        }
        return this;
    }
}
