# comment
// another
/* block
   comment */
name = "x"
count = 3
ratio = 1.5e3
on = true
list = [1, "two", [3], { k = "v" }]
service "web" "front" {
  port = 80
  tags = ["a", "b",]
  nested { deep = <<EOT
heredoc text
EOT
  }
}
service "web" "back" { port = 81 }
